/*
 * Checks how VARIANT values are converted, copied and released. A table of conversions covers
 * rounding, overflow, text and booleans; separate tests cover references, conversion in place and
 * ownership. Objects are represented by a counting stub, so that each reference taken by a Variant
 * shows in its counter.
 */
#include <gtest/gtest.h>

#include "platform/com/com.h"

using namespace platform::com;

namespace {

// Builds the input for one table row. The number is a double so that one column serves all numeric
// types; the text is used for VT_BSTR alone. Any other type, such as VT_EMPTY, gets its tag and no
// value.
Variant plainVariant(VARTYPE vt, double number, const char* text = "") {
    Variant v;
    v.vt = vt;
    switch (vt) {
        case VT_I2:
            v.iVal = static_cast<SHORT>(number);
            break;
        case VT_I4:
            v.lVal = static_cast<LONG>(number);
            break;
        case VT_R8:
            v.dblVal = number;
            break;
        case VT_BOOL:
            // Any nonzero number becomes VARIANT_TRUE, which is -1.
            v.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_BSTR:
            v.bstrVal = bstrFromUtf8(text);
            break;
        default:
            break;
    }
    return v;
}

TEST(ComVariant, ChangesTypeAsAutomationDoes) {
    // Rows that end in VT_BSTR compare expectText, other successful rows expectNumber, and failing
    // rows neither.
    struct Case {
        VARTYPE from;
        double number;
        const char* text;
        VARTYPE to;
        HRESULT hr;
        double expectNumber;
        const char* expectText;
    };
    // 1e10 exceeds the 32-bit range and 40000 the 16-bit maximum of 32767, so both overflow
    // instead of being cut. True is -1, hence -1 as a number and "-1" as a text. An empty variant
    // counts as 0, but an empty text is not a number and is refused.
    const Case cases[] = {
        {VT_I4, 7, "", VT_BSTR, S_OK, 0, "7"},
        {VT_I4, -12, "", VT_R8, S_OK, -12, ""},
        {VT_R8, 2.5, "", VT_I4, S_OK, 2, ""},  // half to even
        {VT_R8, 3.5, "", VT_I4, S_OK, 4, ""},
        {VT_R8, 1e10, "", VT_I4, DISP_E_OVERFLOW, 0, ""},
        {VT_I4, 40000, "", VT_I2, DISP_E_OVERFLOW, 0, ""},
        {VT_BSTR, 0, " 42 ", VT_I4, S_OK, 42, ""},
        {VT_BSTR, 0, "4x", VT_I4, DISP_E_TYPEMISMATCH, 0, ""},
        {VT_BSTR, 0, "", VT_I4, DISP_E_TYPEMISMATCH, 0, ""},
        {VT_BSTR, 0, "True", VT_BOOL, S_OK, -1, ""},
        {VT_BSTR, 0, "false", VT_BOOL, S_OK, 0, ""},
        {VT_BSTR, 0, "0", VT_BOOL, S_OK, 0, ""},
        {VT_I4, 5, "", VT_BOOL, S_OK, -1, ""},
        {VT_BOOL, 1, "", VT_I4, S_OK, -1, ""},
        {VT_BOOL, 1, "", VT_BSTR, S_OK, 0, "-1"},
        {VT_EMPTY, 0, "", VT_I4, S_OK, 0, ""},
        {VT_I4, 1, "", VT_DISPATCH, DISP_E_TYPEMISMATCH, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " " << c.text);
        Variant in = plainVariant(c.from, c.number, c.text);
        // Starting with a text shows whether a failure changes the target, and makes a success
        // replace a value that is already there.
        Variant out = plainVariant(VT_BSTR, 0, "left alone on failure");
        HRESULT hr = VariantChangeType(&out, &in, 0, c.to);
        EXPECT_EQ(hr, c.hr);
        if (FAILED(hr)) {
            EXPECT_EQ(out.vt, VT_BSTR);
            continue;
        }
        ASSERT_EQ(out.vt, c.to);
        // A type without a line below would leave got at 0, so a new numeric target type needs a
        // line of its own.
        double got = 0;
        if (c.to == VT_I4) got = out.lVal;
        if (c.to == VT_I2) got = out.iVal;
        if (c.to == VT_R8) got = out.dblVal;
        if (c.to == VT_BOOL) got = out.boolVal;
        if (c.to == VT_BSTR)
            EXPECT_EQ(utf8FromBstr(out.bstrVal), c.expectText);
        else
            EXPECT_EQ(got, c.expectNumber);
    }

    Variant yes = Variant::boolean(true);
    Variant text;
    // The flag asks for the word; without it the same value gives "-1", as in the table.
    ASSERT_EQ(VariantChangeType(&text, &yes, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(utf8FromBstr(text.bstrVal), "True");
}

TEST(ComVariant, ReadsThroughReferencesAndConvertsInPlace) {
    LONG slot = 17;
    Variant ref;
    // The variant holds only the address of slot. The conversion reads 17 through it and leaves
    // slot unchanged.
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &slot;
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(utf8FromBstr(out.bstrVal), "17");
    EXPECT_EQ(slot, 17);

    Variant v("123");
    // Source and target are the same object, so the text has to be read before the number takes
    // its place.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 123);
}

TEST(ComVariant, CopiesOwnTheirTextAndCountObjectReferences) {
    Variant a("text");
    Variant b = a;
    ASSERT_EQ(b.vt, VT_BSTR);
    // Each copy needs a BSTR of its own, because both variants free theirs when they go out of
    // scope.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(utf8FromBstr(b.bstrVal), "text");

    // Counts references without deleting itself, as it lives on the stack, and answers E_NOTIMPL
    // to every dispatch call, so it has no default value to offer.
    struct Counted : IDispatch {
        int refs = 1;
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return static_cast<ULONG>(++refs); }
        ULONG Release() override { return static_cast<ULONG>(--refs); }
        HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                       UINT*) override {
            return E_NOTIMPL;
        }
    } object;
    {
        // The variant adds its own reference, 1 to 2, and the copy another, 2 to 3. Both are given
        // back at the end of the block, which leaves 1.
        Variant held(&object);
        EXPECT_EQ(object.refs, 2);
        Variant copy = held;
        EXPECT_EQ(object.refs, 3);
        // An object without a default value does not turn into a text.
        Variant text;
        // The object's own E_NOTIMPL comes through unchanged. With VARIANT_NOVALUEPROP the default
        // value is not sought, so the answer is a plain type mismatch.
        EXPECT_EQ(VariantChangeType(&text, &held, 0, VT_BSTR), E_NOTIMPL);
        EXPECT_EQ(VariantChangeType(&text, &held, VARIANT_NOVALUEPROP, VT_BSTR),
                  DISP_E_TYPEMISMATCH);
    }
    EXPECT_EQ(object.refs, 1);
}

}  // namespace
