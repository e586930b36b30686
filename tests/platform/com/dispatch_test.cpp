/*
 * Drives a Widget in process through its IDispatch face: names to ids, property access, argument
 * passing, refusal codes, error reports and the type library behind it. The fixture loads the
 * library embedded in the test program and hands its IWidget description to a new Widget, so
 * dispatch runs over the member table in widget.h. The tests then go either through the fixture's
 * invoke, with raw ids and flags, or through the by-name helpers. Expected values lean on the
 * widget's starting state, size 3 and name "widget".
 */
#include <gtest/gtest.h>

#include "widget.h"

using namespace platform::com;
using namespace widget_test;

namespace {

// The same tables under an id of their own, embedded in the test program itself.
constexpr TypeLibDesc kLocalWidgetLib{
    "WidgetLocal", guid("{6B1D7A4F-2F0E-4C51-9B63-1E2A3D4C5B60}"), 1, 0, 1033, "local",
    kWidgetTypes};
const EmbeddedTypeLib kLocalEmbedded(kLocalWidgetLib);

class ComDispatch : public testing::Test {
  protected:
    void SetUp() override {
        ComPtr<ITypeLib> lib;
        // The address of an object in this program leads to the program's own file, and
        // REGKIND_NONE loads the library from there without registering it.
        std::string self = modulePath(&kLocalWidgetLib);
        ASSERT_EQ(LoadTypeLibEx(Bstr(self).get(), REGKIND_NONE, lib.put()), S_OK) << self;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(IWidget::iid, info.put()), S_OK);
        // The new object already carries one reference, which adopt takes over.
        widget = ComPtr<IWidget>::adopt(new Widget(info.get()));
        // Error information belongs to the thread, so a report left by an earlier test is taken
        // away first.
        takeErrorReport();
    }

    HRESULT invoke(DISPID id, WORD flags, std::vector<VARIANT> lastFirst, VARIANT* result,
                   UINT* argError = nullptr, EXCEPINFO* exception = nullptr) {
        DISPPARAMS params;
        params.rgvarg = lastFirst.data();
        params.cArgs = static_cast<UINT>(lastFirst.size());
        return widget->Invoke(id, IID_NULL, 0, flags, &params, result, exception, argError);
    }

    // The widget takes its own reference to the description, so the two members may be released in
    // either order.
    ComPtr<ITypeInfo> info;
    ComPtr<IWidget> widget;
};

TEST_F(ComDispatch, FindsMembersAndParametersByNameWithoutRegardToCase) {
    Bstr resize("rESIZE"), keep("KEEP"), width("width"), bogus("depth");
    // The first name is sought among the members, here id 5. The names after it are sought among
    // that member's parameters and answer their positions, keep 1 and width 0, whatever order they
    // are asked in.
    LPOLESTR names[] = {resize.get(), keep.get(), width.get()};
    DISPID ids[3];
    ASSERT_EQ(widget->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);

    // One unknown parameter fails the call, yet the ids are still filled in: the member keeps 5
    // and only the bad name gets DISPID_UNKNOWN.
    LPOLESTR unknownParam[] = {resize.get(), bogus.get()};
    EXPECT_EQ(widget->GetIDsOfNames(IID_NULL, unknownParam, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    LPOLESTR unknown[] = {bogus.get()};
    EXPECT_EQ(widget->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(ComDispatch, GetsAndPutsEveryKindOfValueByName) {
    IDispatch* d = widget.get();
    Variant v;
    ASSERT_EQ(putProperty(d, "Size", Variant("12")), S_OK);  // text converted to the declared type
    ASSERT_EQ(getProperty(d, "size", &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 12);

    // A nonzero LONG arrives as VARIANT_TRUE, which is -1 and not 1.
    ASSERT_EQ(putProperty(d, "Visible", Variant(LONG{1})), S_OK);
    ASSERT_EQ(getProperty(d, "Visible", &v), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);

    ASSERT_EQ(putProperty(d, "Shape", Variant(LONG{shapeRound})), S_OK);
    ASSERT_EQ(getProperty(d, "Shape", &v), S_OK);
    EXPECT_EQ(v.lVal, shapeRound);

    ASSERT_EQ(putProperty(d, "Name", Variant("gear")), S_OK);
    Variant name;  // the default member answers a plain conversion of the object
    Variant object(d);
    // Name has id 0, the id of the default member, so it is the value read when the object has to
    // become a text.
    ASSERT_EQ(VariantChangeType(&name, &object, 0, VT_BSTR), S_OK);
    EXPECT_EQ(utf8FromBstr(name.bstrVal), "gear");

    ASSERT_EQ(getProperty(d, "Self", &v), S_OK);
    ASSERT_EQ(v.vt, VT_DISPATCH);
    // IWidget derives from IDispatch alone, so both pointers hold the same address for the same
    // object.
    EXPECT_EQ(static_cast<void*>(v.pdispVal), static_cast<void*>(widget.get()));
}

TEST_F(ComDispatch, PassesArgumentsInTheirDeclaredOrderAndOutParametersByReference) {
    // Invoke receives the arguments last first: width 5, keep true on size 3.
    Variant keep = Variant::boolean(true), width(LONG{5});
    ASSERT_EQ(invoke(5, DISPATCH_METHOD, {keep, width}, nullptr), S_OK);
    LONG size = 0;
    widget->get_Size(&size);
    // With keep set the width is added, 3 + 5 = 8; without it the size would be 5.
    EXPECT_EQ(size, 8);

    BSTR head = nullptr;
    LONG count = 0;
    // These variants only point at the locals, so Split's results land in head and count: the
    // first letter of "widget" and its length 6. The head is a new BSTR which the caller has to
    // free.
    Variant headRef, countRef;
    headRef.vt = VT_BYREF | VT_BSTR, headRef.pbstrVal = &head;
    countRef.vt = VT_BYREF | VT_I4, countRef.plVal = &count;
    ASSERT_EQ(invoke(6, DISPATCH_METHOD, {countRef, headRef}, nullptr), S_OK);
    EXPECT_EQ(utf8FromBstr(head), "w");
    EXPECT_EQ(count, 6);
    SysFreeString(head);

    // An out parameter given by value is refused, naming the argument.
    UINT argError = 99;
    EXPECT_EQ(invoke(6, DISPATCH_METHOD, {countRef, Variant("x")}, nullptr, &argError),
              DISP_E_TYPEMISMATCH);
    // The index counts positions in rgvarg, which is stored last first: count is 0 and head is 1.
    // The starting value 99 shows that the call really wrote it.
    EXPECT_EQ(argError, 1u);
}

TEST_F(ComDispatch, RefusesWrongCallsWithTheStandardCodes) {
    Variant v;
    UINT argError = 99;
    struct Case {
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT hr;
    };
    Variant text("not a number"), one(LONG{1});
    const Case cases[] = {
        {42, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
        {4, DISPATCH_PROPERTYPUT, {one}, DISP_E_MEMBERNOTFOUND},  // Self has no setter
        {5, DISPATCH_METHOD, {one}, DISP_E_BADPARAMCOUNT},
        {1, DISPATCH_PROPERTYGET, {one}, DISP_E_BADPARAMCOUNT},
        {5, DISPATCH_METHOD, {one, text}, DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(invoke(c.id, c.flags, c.args, &v, &argError), c.hr);
    }
    // argError is shared by all rows, so this sees what the last row left; a row added behind it
    // could change the value.
    EXPECT_EQ(argError, 1u);  // the text, second from the end, is the width
    // Neither refused call to Resize reached the object, so the size still has its starting value.
    LONG size = 0;
    widget->get_Size(&size);
    EXPECT_EQ(size, 3);

    // Without a type description there is nothing to dispatch over.
    DISPPARAMS none;
    EXPECT_EQ(
        DispInvoke(widget.get(), nullptr, 1, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
        E_INVALIDARG);
}

TEST_F(ComDispatch, AFailingMemberReportsItsCodeAndErrorInformation) {
    EXCEPINFO exception;
    Variant v;
    // Direct dispatch turns the member's E_FAIL into DISP_E_EXCEPTION and moves the code to scode,
    // whereas invokeByName below answers E_FAIL itself.
    ASSERT_EQ(invoke(7, DISPATCH_METHOD, {}, &v, nullptr, &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_FAIL);
    EXPECT_EQ(utf8FromBstr(exception.bstrSource), "Widget1.0");
    EXPECT_EQ(utf8FromBstr(exception.bstrDescription), "Widget refused");
    clearExcepInfo(&exception);
    // The thread keeps the error information for the caller.
    ErrorReport report = takeErrorReport();
    EXPECT_TRUE(report.present);
    EXPECT_EQ(report.guid, IWidget::iid);
    // Taking the report also clears it, so a second take finds nothing.
    EXPECT_FALSE(takeErrorReport().present);

    EXPECT_EQ(invokeByName(widget.get(), "Fail", DISPATCH_METHOD, {}, nullptr), E_FAIL);
    EXPECT_EQ(takeErrorReport().description, "Widget refused");
}

TEST_F(ComDispatch, TypeLibraryDescribesItsEntriesAndMembers) {
    Bstr name, help;
    // The id -1 asks for the entry itself; other numbers are member ids, and 99 belongs to none.
    ASSERT_EQ(info->GetDocumentation(-1, name.out(), help.out()), S_OK);
    EXPECT_EQ(name.utf8(), "IWidget");
    EXPECT_EQ(help.utf8(), "IWidget Interface");
    ASSERT_EQ(info->GetDocumentation(5, name.out(), help.out()), S_OK);
    EXPECT_EQ(name.utf8(), "Resize");
    EXPECT_EQ(help.utf8(), "method Resize");
    EXPECT_EQ(info->GetDocumentation(99, name.out(), nullptr), TYPE_E_ELEMENTNOTFOUND);

    const DispMember* resize = nullptr;
    for (const DispMember& m : info->describe()->iface->members)
        if (m.id == 5) resize = &m;
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->paramCount, 2u);
    EXPECT_EQ(resize->params[0].vt, VT_I4);
    EXPECT_EQ(resize->params[1].vt, VT_BOOL);
    // These indices are rows of the table and not dispatch ids: row 8 is Self with id 4, row 10 is
    // Split with id 6. A row inserted before them shifts both.
    EXPECT_EQ(kWidgetMembers[8].retval, VT_DISPATCH);  // Self
    EXPECT_EQ(kWidgetMembers[8].retvalIid, &IWidget::iid);
    EXPECT_TRUE(kWidgetMembers[10].params[0].out);  // Split's head

    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLibEx(Bstr(modulePath(&kLocalWidgetLib)).get(), REGKIND_NONE, lib.put()),
              S_OK);
    // The three entries are the class, the interface and the enum in kWidgetTypes.
    EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
    ComPtr<ITypeInfo> shapes;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kShapeEnum.guid, shapes.put()), S_OK);
    EXPECT_EQ(shapes->describe()->enumeration->constants.size(), 2u);
    ASSERT_EQ(lib->GetDocumentation(-1, name.out(), help.out()), S_OK);
    EXPECT_EQ(name.utf8(), "WidgetLocal");
    EXPECT_EQ(LoadTypeLibEx(u"/nonexistent/library.so", REGKIND_NONE, lib.put()),
              TYPE_E_CANTLOADLIBRARY);
}

}  // namespace
