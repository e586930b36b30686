/*
 * Checks the text forms the component model relies on: GUIDs to and from the registry form, the
 * memory layout of BSTRs, and conversion between UTF-8 and UTF-16. The tests share no state, and
 * each frees the raw BSTRs it allocates.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com.h"

using namespace platform::com;

namespace {

TEST(ComGuid, ParsesAndFormatsInTheRegistryForm) {
    constexpr GUID fixed = guid("{D739D94E-5110-4D78-93E9-9A4F79319821}");
    EXPECT_EQ(fixed.Data1, 0xD739D94Eu);
    EXPECT_EQ(fixed.Data2, 0x5110);
    EXPECT_EQ(fixed.Data3, 0x4D78);
    const std::uint8_t tail[8] = {0x93, 0xE9, 0x9A, 0x4F, 0x79, 0x31, 0x98, 0x21};
    EXPECT_EQ(std::memcmp(fixed.Data4, tail, 8), 0);
    EXPECT_EQ(formatGuid(fixed), "{D739D94E-5110-4D78-93E9-9A4F79319821}");

    GUID parsed;
    // Parsing accepts lower case and missing braces, while formatting gives capitals with braces.
    ASSERT_TRUE(parseGuid("d739d94e-5110-4d78-93e9-9a4f79319821", parsed));
    EXPECT_EQ(parsed, fixed);
    ASSERT_TRUE(parseGuid(formatGuid(fixed), parsed));
    EXPECT_EQ(parsed, fixed);
}

TEST(ComGuid, RejectsMalformedTexts) {
    // Among the rows are one digit too few, one too many, a space for a hyphen, a G among the hex
    // digits, and a closing brace without an opening one.
    for (const char* text :
         {"", "{}", "{D739D94E-5110-4D78-93E9-9A4F7931982}",
          "{D739D94E-5110-4D78-93E9-9A4F793198210}", "{D739D94E 5110-4D78-93E9-9A4F79319821}",
          "{D739D94G-5110-4D78-93E9-9A4F79319821}", "D739D94E-5110-4D78-93E9-9A4F79319821}"}) {
        GUID g = guid("{11111111-1111-1111-1111-111111111111}");
        // A failed parse must leave the target as it was, so a caller's default survives.
        const GUID before = g;
        EXPECT_FALSE(parseGuid(text, g)) << text;
        EXPECT_EQ(g, before) << text;
    }
}

TEST(ComBstr, KeepsItsLengthInFrontAndATerminatorBehind) {
    const OLECHAR text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);  // an embedded NUL is part of the text
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    std::uint32_t prefix;
    // The four bytes before the first character hold the length in bytes: 3 characters of 2 bytes
    // make 6.
    std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(s[2], u'b');
    EXPECT_EQ(s[3], 0);
    SysFreeString(s);

    BSTR odd = SysAllocStringByteLen("abc", 3);
    // An odd byte count is kept, while the character count rounds down: 3 / 2 = 1. The terminator
    // is still two zero bytes, at offsets 3 and 4.
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    EXPECT_EQ(reinterpret_cast<char*>(odd)[3], 0);
    EXPECT_EQ(reinterpret_cast<char*>(odd)[4], 0);
    SysFreeString(odd);

    // A null BSTR counts as an empty one: its length is 0 and freeing it does nothing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR target = SysAllocString(u"old");
    ASSERT_TRUE(SysReAllocString(&target, u"replacement"));
    EXPECT_EQ(std::u16string_view(target, SysStringLen(target)), u"replacement");
    SysFreeString(target);
}

TEST(ComBstr, ConvertsUtf8BothWays) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"Include Dirs:", u"Include Dirs:"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xF0\x9F\x8C\x8A", u"\U0001F30A"},  // outside the 16-bit plane: a surrogate pair
    };
    for (const Case& c : cases) {
        Bstr b(c.utf8);
        EXPECT_EQ(std::u16string_view(b.get(), b.length()), c.utf16) << c.utf8;
        EXPECT_EQ(b.utf8(), c.utf8);
    }
    // Broken input does not vanish silently: each bad byte stands as a replacement character.
    EXPECT_EQ(utf16FromUtf8("a\xFF"
                            "b"),
              u"a\uFFFDb");
    // A lead byte cut off by the end of the text also becomes one replacement character.
    EXPECT_EQ(utf16FromUtf8("\xC3"), u"\uFFFD");
    // A high surrogate without its partner becomes U+FFFD, in UTF-8 the bytes EF BF BD, and the x
    // behind it survives.
    EXPECT_EQ(utf8FromUtf16(u"\xD800x"), "\xEF\xBF\xBDx");
}

}  // namespace
