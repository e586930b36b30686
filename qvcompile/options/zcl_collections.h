// The three path lists of the options (include folders, library-description files, input files):
// ordered owned texts with one shared cursor, indexed from 1, enumerated forwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "qvcompile/options/zcl_base.h"
#include "qvcompile/options/zcl_interfaces.h"

namespace qvcompile {

// Every member but the copies holds the list's lock from its first access to the list or cursor to
// its last. A lock that cannot be taken fails the member with kE_FAIL and changes nothing; the
// lists report no error text.
class CZCLStringCollection {
  public:
    CZCLStringCollection() = default;
    CZCLStringCollection(const CZCLStringCollection&) = delete;
    CZCLStringCollection& operator=(const CZCLStringCollection&) = delete;

    HResult itemAt(std::int32_t nIndex, Text* pbstr);
    HResult count(std::int32_t* pnCount);
    HResult reset();
    HResult skip(std::int32_t nSkipElms);
    HResult next(Text* pbstrPath, std::int32_t* pnRetElms);
    HResult clear();
    HResult add(std::u16string_view bstr);
    HResult remove(std::int32_t nIndex);
    HResult setAt(std::int32_t nIndex, std::u16string_view bstr);

    // Gives fresh (a new, empty list) the items of this one and this one's cursor, kept inside
    // the copied items. Goes through reset and next, so this list's cursor ends past its end.
    void cloneInto(CZCLStringCollection& fresh);

    // Appends every item of given, read from its start; given may be this list, whose items
    // present at the start are then appended once.
    HResult appendFrom(IZCLStringList& given);

  private:
    template <class Work>
    HResult locked(Work&& work);

    ObjectLock lock_;
    std::vector<Text> items_;
    std::int32_t cursor_ = 0;
};

// The final classes differ only in their identity and the type their Clone makes.
template <class Interface>
class ZCLPathList final : public CZCLStringCollection, public Interface {
  public:
    HResult get_Item(std::int32_t nIndex, Text* pbstr) override { return itemAt(nIndex, pbstr); }
    HResult get_Count(std::int32_t* pnCount) override { return count(pnCount); }
    HResult Reset() override { return reset(); }
    HResult Skip(std::int32_t nSkipElms) override { return skip(nSkipElms); }
    HResult Next(Text* pbstrPath, std::int32_t* pnRetElms) override {
        return next(pbstrPath, pnRetElms);
    }
    HResult Clear() override { return clear(); }
    HResult Add(std::u16string_view bstr) override { return add(bstr); }
    HResult Remove(std::int32_t nIndex) override { return remove(nIndex); }
    HResult SetAt(std::int32_t nIndex, std::u16string_view bstr) override {
        return setAt(nIndex, bstr);
    }

    HResult Clone(std::unique_ptr<ZCLPathList>* ppEnum) {
        if (!ppEnum) return kE_INVALIDARG;
        auto fresh = std::make_unique<ZCLPathList>();
        cloneInto(*fresh);
        *ppEnum = std::move(fresh);
        return kS_OK;
    }
};

using ZCLEnumPath = ZCLPathList<IZCLEnumPath>;
using ZCLZlb_Path = ZCLPathList<IZCLZlb_Path>;
using ZCLInputFiles = ZCLPathList<IZCLInputFiles>;

}  // namespace qvcompile
