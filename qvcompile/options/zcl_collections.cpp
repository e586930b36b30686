/*
 * Keeps a list of texts with one cursor shared by all its users. Callers number items from 1 while
 * the cursor counts from 0, and itemAt, setAt and add move it to the item they touch; next then
 * returns that same item, so a full walk has to begin with reset. cloneInto and appendFrom are
 * built from smaller steps that each take the lock anew, so another thread's change can fall in
 * between.
 */
#include "qvcompile/options/zcl_collections.h"

namespace qvcompile {

// A failed release turns the answer into kE_FAIL although the work is done, so a text may be in
// the list even when add reports failure.
template <class Work>
HResult CZCLStringCollection::locked(Work&& work) {
    if (!lock_.request()) return kE_FAIL;
    HResult hr = work();
    if (!lock_.release()) return kE_FAIL;
    return hr;
}

namespace {

bool listIndexValid(std::int32_t nIndex, const std::vector<Text>& items) {
    return nIndex >= 1 && static_cast<std::size_t>(nIndex) <= items.size();
}

// The cursor read as unsigned, so that the -1 of an empty clone counts as past the end.
bool cursorAtEnd(std::int32_t cursor, const std::vector<Text>& items) {
    return static_cast<std::uint32_t>(cursor) >= items.size();
}

}  // namespace

HResult CZCLStringCollection::itemAt(std::int32_t nIndex, Text* pbstr) {
    if (!pbstr) return kE_INVALIDARG;
    return locked([&] {
        if (!listIndexValid(nIndex, items_)) return kDISP_E_BADINDEX;
        *pbstr = items_[nIndex - 1];
        cursor_ = nIndex - 1;
        return kS_OK;
    });
}

HResult CZCLStringCollection::count(std::int32_t* pnCount) {
    return locked([&] {
        if (pnCount) *pnCount = static_cast<std::int32_t>(items_.size());
        return kS_OK;
    });
}

HResult CZCLStringCollection::reset() {
    return locked([&] {
        cursor_ = 0;
        return items_.empty() ? kS_FALSE : kS_OK;
    });
}

// With three items and the cursor at 0, skip(2) stops at 2 with kS_OK and skip(3) at 3 with
// kS_FALSE. Before the end, zero or less moves nothing.
HResult CZCLStringCollection::skip(std::int32_t nSkipElms) {
    return locked([&] {
        if (cursorAtEnd(cursor_, items_)) return kS_FALSE;
        if (nSkipElms <= 0) return kS_OK;
        // Reaching the end is reported even when exactly the requested number was skipped.
        for (std::int32_t skipped = 0;;) {
            ++cursor_;
            if (static_cast<std::size_t>(cursor_) == items_.size()) return kS_FALSE;
            if (++skipped == nSkipElms) return kS_OK;
        }
    });
}

HResult CZCLStringCollection::next(Text* pbstrPath, std::int32_t* pnRetElms) {
    if (!pnRetElms) return kE_INVALIDARG;
    *pnRetElms = 0;
    if (!pbstrPath) return kE_INVALIDARG;
    return locked([&] {
        if (cursorAtEnd(cursor_, items_)) return kS_FALSE;
        *pbstrPath = items_[cursor_++];
        *pnRetElms = 1;
        return kS_OK;
    });
}

HResult CZCLStringCollection::clear() {
    return locked([&] {
        items_.clear();
        cursor_ = 0;
        return kS_OK;
    });
}

HResult CZCLStringCollection::add(std::u16string_view bstr) {
    return locked([&] {
        items_.emplace_back(bstr);
        cursor_ = static_cast<std::int32_t>(items_.size()) - 1;
        return kS_OK;
    });
}

HResult CZCLStringCollection::remove(std::int32_t nIndex) {
    return locked([&] {
        if (!listIndexValid(nIndex, items_)) return kDISP_E_BADINDEX;
        items_.erase(items_.begin() + (nIndex - 1));
        // The cursor goes to the item that moved up into the gap. Removing the third of three
        // gives 2, then 1; removing a sole item gives 0, then -1, then 0.
        const auto remaining = static_cast<std::int32_t>(items_.size());
        cursor_ = nIndex - 1;
        if (cursor_ >= remaining) cursor_ = remaining - 1;
        if (cursor_ < 0) cursor_ = 0;
        return kS_OK;
    });
}

HResult CZCLStringCollection::setAt(std::int32_t nIndex, std::u16string_view bstr) {
    return locked([&] {
        if (!listIndexValid(nIndex, items_)) return kDISP_E_BADINDEX;
        items_[nIndex - 1] = Text(bstr);
        cursor_ = nIndex - 1;
        return kS_OK;
    });
}

void CZCLStringCollection::cloneInto(CZCLStringCollection& fresh) {
    std::int32_t cursor = 0;
    if (lock_.request()) {
        cursor = cursor_;
        lock_.release();
    }
    reset();
    Text item;
    std::int32_t fetched = 0;
    while (next(&item, &fetched) == kS_OK && fetched == 1) fresh.items_.push_back(std::move(item));
    // A cursor past the end is pulled back to the last item: 3 with three items becomes 2, and 0
    // with none becomes -1.
    if (cursorAtEnd(cursor, fresh.items_))
        cursor = static_cast<std::int32_t>(fresh.items_.size()) - 1;
    fresh.cursor_ = cursor;
}

HResult CZCLStringCollection::appendFrom(IZCLStringList& given) {
    // All items are read before the first is added: adding moves the cursor of this list, which
    // may be the given one.
    std::vector<Text> items;
    // An empty list of this class answers kS_FALSE, which is no failure. If the given list is this
    // one, adding inside the loop would put the cursor on the new item and next would return it
    // again, without end.
    HResult hr = given.Reset();
    if (failed(hr)) return hr;
    Text item;
    std::int32_t fetched = 0;
    while ((hr = given.Next(&item, &fetched)) == kS_OK && fetched == 1) items.push_back(item);
    if (failed(hr)) return hr;
    for (const Text& text : items) {
        hr = add(text);
        if (failed(hr)) return hr;
    }
    return kS_OK;
}

}  // namespace qvcompile
