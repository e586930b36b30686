// Reading option objects back in tests: group entries, path lists, the settings bundles write.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "qvcompile/options/zcl_options.h"

namespace qvcompile {

// Every entry of a group, read raw.
inline std::vector<std::int32_t> groupEntries(const CZCLContainedObject& group) {
    // A group without a values array reports a count of zero and gives an empty vector with no
    // failure, so an expected size must come from the caller's comparison.
    std::vector<std::int32_t> entries;
    for (std::int32_t i = 0; i < group.valueCount(); ++i) {
        std::int32_t value = 0;
        // A failed read is recorded and the 0 is still pushed, which keeps later entries at their
        // own positions.
        EXPECT_EQ(group.value(i, &value), kS_OK);
        entries.push_back(value);
    }
    return entries;
}

inline std::vector<Text> listItems(IZCLStringList& list) {
    std::vector<Text> items;
    std::int32_t count = 0;
    EXPECT_EQ(list.get_Count(&count), kS_OK);
    // List positions run from 1 to the count, unlike group entries, which start at 0.
    for (std::int32_t i = 1; i <= count; ++i) {
        Text item;
        EXPECT_EQ(list.get_Item(i, &item), kS_OK);
        items.push_back(item);
    }
    return items;
}

// Everything a bundle writes.
struct BundleSettings {
    VariantBool translate = 0;
    VariantBool helper = 0;
    std::int32_t language = 0;
    VariantBool excel = 0;
    VariantBool entry = 0;
    std::int32_t wrapperKind = 0;
    VariantBool libFlag = 0;
    std::int32_t compile = 0;
    std::int32_t link = 0;
    std::vector<Text> zlb;
    // A new member is compared automatically, but it must also be read in bundleSettings and
    // printed in the operator below.
    bool operator==(const BundleSettings&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const BundleSettings& s) {
    out << "translate " << s.translate << " helper " << s.helper << " language " << s.language
        << " excel " << s.excel << " entry " << s.entry << " wrapper " << s.wrapperKind << " lib "
        << s.libFlag << " compile " << s.compile << " link " << s.link << " zlb";
    // Narrows UTF-16 units one by one, which is fine for ASCII file names and would garble others.
    for (const Text& file : s.zlb) out << ' ' << std::string(file.begin(), file.end());
    return out;
}

// Failed option reads leave the member at zero and are recorded, but the wrapper and code
// generation pointers are used at once, so those two getters must succeed.
inline BundleSettings bundleSettings(ZCLOptions& options) {
    BundleSettings s;
    EXPECT_EQ(options.get_TranslateOpt(&s.translate), kS_OK);
    EXPECT_EQ(options.get_HelperOpt(&s.helper), kS_OK);
    EXPECT_EQ(options.get_TargetLangOpt(&s.language), kS_OK);
    EXPECT_EQ(options.get_ExcelFunctions(&s.excel), kS_OK);
    EXPECT_EQ(options.get_EntryOpt(&s.entry), kS_OK);
    IZCLFunctionWrapper* wrapper = nullptr;
    EXPECT_EQ(options.get_FunctionWrapper(&wrapper), kS_OK);
    EXPECT_EQ(wrapper->get_Type(&s.wrapperKind), kS_OK);
    EXPECT_EQ(wrapper->get_LibBool(&s.libFlag), kS_OK);
    IZCLCodeGen* codeGen = nullptr;
    EXPECT_EQ(options.get_CodeGen(&codeGen), kS_OK);
    EXPECT_EQ(codeGen->get_Compile(&s.compile), kS_OK);
    EXPECT_EQ(codeGen->get_Link(&s.link), kS_OK);
    s.zlb = listItems(options.zlbPath());
    return s;
}

}  // namespace qvcompile
