// A small automation object for the component-model tests: an interface, its member table and
// type library, shared by the in-process tests and the test server library.
#pragma once

#include <atomic>

#include "platform/com/com.h"

namespace widget_test {

using namespace platform::com;

// The LONG base gives the enum the layout of lVal, through which the dispatch test reads the shape
// back.
enum widgetShape : LONG { shapeSquare = 0, shapeRound = 1 };

// The member table below refers to these methods by pointer. Their order is also the vtable order,
// so a module that calls through IWidget must be built from the same declaration as the one that
// implements it.
struct IWidget : IDispatch {
    static constexpr IID iid = guid("{6B1D7A40-2F0E-4C51-9B63-1E2A3D4C5B60}");
    virtual HRESULT get_Size(LONG* value) = 0;
    virtual HRESULT put_Size(LONG value) = 0;
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT put_Name(BSTR value) = 0;
    virtual HRESULT get_Visible(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Shape(widgetShape* value) = 0;
    virtual HRESULT put_Shape(widgetShape value) = 0;
    virtual HRESULT get_Self(IWidget** value) = 0;
    virtual HRESULT Resize(LONG width, VARIANT_BOOL keep) = 0;
    virtual HRESULT Split(BSTR* head, LONG* count) = 0;
    virtual HRESULT Fail() = 0;
};

// The ids of this family differ only in their first group, from 6B1D7A40 for the interface to
// 6B1D7A43 for the enum, so a new entry needs an unused number there.
inline constexpr CLSID kWidgetClsid = guid("{6B1D7A41-2F0E-4C51-9B63-1E2A3D4C5B60}");
inline constexpr GUID kWidgetLibid = guid("{6B1D7A42-2F0E-4C51-9B63-1E2A3D4C5B60}");

// Each accessor has its own row, so a property with getter and setter appears twice under one id.
// Self has only a getter, which is why a put to id 4 finds no member. Id 0 makes Name the default
// member. Parameter names stand in declared order, since name lookup answers their positions.
// Tests also address rows by index, 8 for Self and 10 for Split, so new rows belong at the end.
inline constexpr DispMember kWidgetMembers[] = {
    propget<&IWidget::get_Size>("Size", 1, "property Size"),
    propput<&IWidget::put_Size>("Size", 1, "property Size"),
    propget<&IWidget::get_Name>("Name", 0, "property Name"),
    propput<&IWidget::put_Name>("Name", 0, "property Name"),
    propget<&IWidget::get_Visible>("Visible", 2, "property Visible"),
    propput<&IWidget::put_Visible>("Visible", 2, "property Visible"),
    propget<&IWidget::get_Shape>("Shape", 3, "property Shape"),
    propput<&IWidget::put_Shape>("Shape", 3, "property Shape"),
    propget<&IWidget::get_Self>("Self", 4, "property Self"),
    method<&IWidget::Resize>("Resize", 5, "method Resize", {"width", "keep"}),
    method<&IWidget::Split>("Split", 6, "method Split", {"head", "count"}),
    method<&IWidget::Fail>("Fail", 7, "method Fail"),
};
inline constexpr InterfaceDesc kWidgetInterface{"IWidget", IWidget::iid, kDual | kOleAutomation,
                                                "IWidget Interface", kWidgetMembers};
inline constexpr EnumConstant kShapeConstants[] = {{"shapeSquare", 0}, {"shapeRound", 1}};
inline constexpr EnumDesc kShapeEnum{"widgetShape", guid("{6B1D7A43-2F0E-4C51-9B63-1E2A3D4C5B60}"),
                                     "Shapes", kShapeConstants};
inline constexpr CoclassDesc kWidgetClass{"Widget",       kWidgetClsid,      kCreatable,
                                          "Widget Class", &kWidgetInterface, nullptr};
// The server's library and the one embedded in the dispatch test both use this array, and that
// test expects exactly three entries.
inline constexpr TypeEntry kWidgetTypes[] = {kWidgetClass, kWidgetInterface, kShapeEnum};
inline constexpr TypeLibDesc kWidgetLib{
    "WidgetLib", kWidgetLibid, 1, 0, 1033, "Widget 1.0 Type Library", kWidgetTypes};

// The object: plain members, its own dispatch over a type description handed in.
class Widget final : public ComObject<IWidget> {
  public:
    // The description may be null, as when the factory finds no registered library. Direct calls
    // still work then, while Invoke answers E_INVALIDARG.
    explicit Widget(ITypeInfo* info) : info_(info) {
        if (info_) info_->AddRef();
    }

    HRESULT GetTypeInfoCount(UINT* n) override { return n ? (*n = 1, S_OK) : S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        // The assignment in the condition hands out the pointer; a reference is added for the
        // caller only if there is an object to count.
        if (info && (*info = info_)) info_->AddRef();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return DispGetIDsOfNames(info_, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override {
        // The table's method pointers are members of IWidget, so the object is passed as exactly
        // that type.
        return DispInvoke(static_cast<IWidget*>(this), info_, id, flags, params, result, exception,
                          argError);
    }

    // Like the other value getters, this stores first and then yields S_OK through the comma; a
    // null pointer is refused with E_POINTER.
    HRESULT get_Size(LONG* v) override { return v ? (*v = size_, S_OK) : E_POINTER; }
    HRESULT put_Size(LONG v) override { return size_ = v, S_OK; }
    HRESULT get_Name(BSTR* v) override {
        // release gives the new BSTR to the caller, who has to free it.
        return v ? (*v = Bstr(name_).release(), S_OK) : E_POINTER;
    }
    HRESULT put_Name(BSTR v) override { return name_ = Bstr(v), S_OK; }
    HRESULT get_Visible(VARIANT_BOOL* v) override { return v ? (*v = visible_, S_OK) : E_POINTER; }
    HRESULT put_Visible(VARIANT_BOOL v) override { return visible_ = v, S_OK; }
    HRESULT get_Shape(widgetShape* v) override { return v ? (*v = shape_, S_OK) : E_POINTER; }
    HRESULT put_Shape(widgetShape v) override { return shape_ = v, S_OK; }
    HRESULT get_Self(IWidget** v) override {
        if (!v) return E_INVALIDARG;
        // The caller receives a counted pointer and must release it.
        AddRef();
        *v = this;
        return S_OK;
    }
    HRESULT Resize(LONG width, VARIANT_BOOL keep) override {
        // Any nonzero keep adds the width. From size 3, width 5 gives 8 with keep and 5 without.
        size_ = keep ? size_ + width : width;
        return S_OK;
    }
    HRESULT Split(BSTR* head, LONG* count) override {
        // Both pointers are checked before either is written, so a refused call leaves no BSTR
        // behind to free.
        if (!head || !count) return E_POINTER;
        *head = bstrFromUtf8(name_.utf8().substr(0, 1));
        *count = static_cast<LONG>(name_.length());
        return S_OK;
    }
    // Leaves error information on the thread before it returns the failure: the report is filled
    // through ICreateErrorInfo, then its IErrorInfo side is handed to SetErrorInfo. E_FAIL is
    // returned even if the report could not be made, so a caller cannot count on finding one.
    HRESULT Fail() override {
        ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.put()))) {
            create->SetGUID(IWidget::iid);
            create->SetSource(Bstr("Widget1.0").get());
            create->SetDescription(Bstr("Widget refused").get());
            ComPtr<IErrorInfo> info;
            if (SUCCEEDED(create.as(info))) SetErrorInfo(0, info.get());
        }
        return E_FAIL;
    }

  private:
    // Private, so code outside ends the object's life through Release and not with delete. It
    // gives back the reference taken in the constructor.
    ~Widget() override {
        if (info_) info_->Release();
    }
    ITypeInfo* info_;
    // Tests rely on this 3 and on the name "widget", whose first letter and length Split returns.
    LONG size_ = 3;
    Bstr name_{"widget"};
    VARIANT_BOOL visible_ = VARIANT_FALSE;
    widgetShape shape_ = shapeSquare;
};

}  // namespace widget_test
