/*
 * Implements the group members whose store reaches past one entry: an optimisation switch set to
 * true rewrites the six single switches, and warning entry 0 rewrites the whole array. Both act on
 * the values array inherited from CZCLContainedObject. A warning copy uses the interface's
 * members, so the spreading write happens there too.
 */
#include "qvcompile/options/zcl_groups.h"

namespace qvcompile {

HResult ZCLOptimization::putGroupSwitch(std::int32_t index, VariantBool value, std::int32_t fill) {
    HResult hr = values_.putBool(index, value);
    if (hr != kS_OK || value != kVariantTrue) return hr;
    // Entries 0 and 1 are the group switches themselves, so filling starts at 2; the opposite
    // group switch keeps its value.
    for (std::int32_t single = 2; single < kValueCount; ++single) {
        hr = values_.put(single, fill);
        if (hr != kS_OK) return hr;
    }
    return kS_OK;
}

HResult ZCLOptimization::put_OptimAll(VariantBool value) {
    return putGroupSwitch(1, value, kVariantTrue);
}

HResult ZCLOptimization::put_OptimNone(VariantBool value) {
    return putGroupSwitch(0, value, 0);
}

HResult ZCLCompilerWarning::putWarning(std::int32_t index, std::int32_t value) {
    if (index != 0) return values_.put(index, value);
    for (std::int32_t i = 0; i < values_.count(); ++i) values_.put(i, value);
    return kS_OK;
}

namespace {

using WarningSetter = HResult (IZCLCompilerWarning::*)(std::int32_t);
using WarningGetter = HResult (IZCLCompilerWarning::*)(std::int32_t*);
struct WarningMembers {
    WarningSetter put;
    WarningGetter get;
};

#define QVCOMPILE_WARNING_POINTERS(name, state, putHelp, getHelp) \
    WarningMembers{&IZCLCompilerWarning::put_##name, &IZCLCompilerWarning::get_##name},
constexpr WarningMembers kWarningMembers[] = {QVCOMPILE_WARNINGS(QVCOMPILE_WARNING_POINTERS)};
#undef QVCOMPILE_WARNING_POINTERS

}  // namespace

HResult ZCLCompilerWarning::copyFrom(IZCLCompilerWarning& source) {
    // The member of entry 0 writes every entry, so it has to come first: the states copied after
    // it then replace what it spread.
    for (const WarningMembers& members : kWarningMembers) {
        std::int32_t state = 0;
        HResult hr = (source.*members.get)(&state);
        if (failed(hr)) return hr;
        hr = (this->*members.put)(state);
        if (failed(hr)) return hr;
    }
    return kS_OK;
}

}  // namespace qvcompile
