// The option groups embedded in every options object: fixed arrays of 32-bit values whose
// properties are typed views of single entries, plus the compiler's warning states.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "qvcompile/options/zcl_base.h"
#include "qvcompile/options/zcl_interfaces.h"

namespace qvcompile {

// A contained object: no lock and no reference count of its own; its values array is made by the
// owning options object, and until then every entry answers kDISP_E_BADINDEX.
class CZCLContainedObject {
  public:
    bool initialise(std::int32_t count) { return values_.initialise(count); }
    std::int32_t valueCount() const { return values_.count(); }
    // The raw entry, as the options dump reads it.
    HResult value(std::int32_t index, std::int32_t* out) const { return values_.get(index, out); }
    // Stores the owner's starting values from entry 0 on, past any member's side effects; none
    // when the array was never made.
    void storeDefaults(std::initializer_list<std::int32_t> defaults) {
        std::int32_t index = 0;
        for (std::int32_t value : defaults) values_.put(index++, value);
    }

  protected:
    ContainedValues values_;
};

class ZCLAnnotation final : public CZCLContainedObject, public IZCLAnnotation {
  public:
    static constexpr std::int32_t kValueCount = 3;

    HResult get_AnnotationType(std::int32_t* out) override { return values_.get(0, out); }
    HResult put_AnnotationType(std::int32_t value) override { return values_.put(0, value); }
    HResult get_LineOn(VariantBool* out) override { return values_.getBool(1, out); }
    HResult put_LineOn(VariantBool value) override { return values_.putBool(1, value); }
    HResult get_DebugLineOn(VariantBool* out) override { return values_.getBool(2, out); }
    HResult put_DebugLineOn(VariantBool value) override { return values_.putBool(2, value); }
};

class ZCLFormatOut final : public CZCLContainedObject, public IZCLFormatOut {
  public:
    static constexpr std::int32_t kValueCount = 3;

    HResult get_Expression(std::int32_t* out) override { return values_.get(0, out); }
    HResult put_Expression(std::int32_t value) override { return values_.put(0, value); }
    HResult get_Page(std::int32_t* out) override { return values_.get(1, out); }
    HResult put_Page(std::int32_t value) override { return values_.put(1, value); }
    HResult get_Statement(std::int32_t* out) override { return values_.get(2, out); }
    HResult put_Statement(std::int32_t value) override { return values_.put(2, value); }
};

// Entry 0 is the no-optimisation switch, entry 1 the all-optimisations switch, entries 2 to 7 the
// single switches that those two set together.
class ZCLOptimization final : public CZCLContainedObject, public IZCLOptimization {
  public:
    static constexpr std::int32_t kValueCount = 8;
    // The labels of the entries, in entry order, as the options dump prints them.
    static constexpr std::array<std::string_view, kValueCount> kDumpNames{
        "None",
        "All",
        "fold_scalar_zxarrays",
        "fold_non_scalar_zxarrays",
        "array_indexing",
        "optimize_integer_for_loops",
        "optimize_conditionals",
        "speculate"};

    HResult get_OptimAll(VariantBool* out) override { return values_.getBool(1, out); }
    HResult put_OptimAll(VariantBool value) override;
    HResult get_OptimNone(VariantBool* out) override { return values_.getBool(0, out); }
    HResult put_OptimNone(VariantBool value) override;
    HResult get_FoldScalar(VariantBool* out) override { return values_.getBool(2, out); }
    HResult put_FoldScalar(VariantBool value) override { return values_.putBool(2, value); }
    HResult get_FoldNonScalar(VariantBool* out) override { return values_.getBool(3, out); }
    HResult put_FoldNonScalar(VariantBool value) override { return values_.putBool(3, value); }
    HResult get_ArrayIndex(VariantBool* out) override { return values_.getBool(4, out); }
    HResult put_ArrayIndex(VariantBool value) override { return values_.putBool(4, value); }
    HResult get_OptimIntLoop(VariantBool* out) override { return values_.getBool(5, out); }
    HResult put_OptimIntLoop(VariantBool value) override { return values_.putBool(5, value); }
    HResult get_OptimCond(VariantBool* out) override { return values_.getBool(6, out); }
    HResult put_OptimCond(VariantBool value) override { return values_.putBool(6, value); }
    HResult get_Speculate(VariantBool* out) override { return values_.getBool(7, out); }
    HResult put_Speculate(VariantBool value) override { return values_.putBool(7, value); }

  private:
    // Stores value at index; exactly true also stores fill into the six single switches.
    HResult putGroupSwitch(std::int32_t index, VariantBool value, std::int32_t fill);
};

class ZCLCodeGen final : public CZCLContainedObject, public IZCLCodeGen {
  public:
    static constexpr std::int32_t kValueCount = 3;

    HResult get_CodeGenOpt(VariantBool* out) override { return values_.getBool(0, out); }
    HResult put_CodeGenOpt(VariantBool value) override { return values_.putBool(0, value); }
    HResult get_Compile(std::int32_t* out) override { return values_.get(1, out); }
    HResult put_Compile(std::int32_t value) override { return values_.put(1, value); }
    HResult get_Link(std::int32_t* out) override { return values_.get(2, out); }
    HResult put_Link(std::int32_t value) override { return values_.put(2, value); }
};

struct WarningInfo {
    std::string_view name;
    std::int32_t newOptionsState;
    std::string_view putHelp;
    std::string_view getHelp;
};

// Entry i holds the state of the warning with id i + 1; all_warnings sets every entry.
class ZCLCompilerWarning final : public CZCLContainedObject, public IZCLCompilerWarning {
  public:
#define QVCOMPILE_WARNING_INFO(name, state, putHelp, getHelp) \
    WarningInfo{#name, state, putHelp, getHelp},
    static constexpr std::array kWarnings{QVCOMPILE_WARNINGS(QVCOMPILE_WARNING_INFO)};
#undef QVCOMPILE_WARNING_INFO
    static constexpr std::int32_t kValueCount = static_cast<std::int32_t>(kWarnings.size());
#define QVCOMPILE_WARNING_ENTRY(name, state, putHelp, getHelp) kEntry_##name,
    enum Entry : std::int32_t { QVCOMPILE_WARNINGS(QVCOMPILE_WARNING_ENTRY) };
#undef QVCOMPILE_WARNING_ENTRY

    // The state a new options object gives one entry; all_warnings' own entry included, without
    // its member's writing of every entry.
    void storeDefault(std::int32_t index, std::int32_t state) {
        values_.put(index, state);
    }

    // By entry, as the named members do.
    HResult putWarning(std::int32_t index, std::int32_t value);
    HResult getWarning(std::int32_t index, std::int32_t* out) const {
        return values_.get(index, out);
    }

    // Takes every state of source, warning by warning in id order through its members; the
    // first failing call ends the copy and is returned.
    HResult copyFrom(IZCLCompilerWarning& source);

#define QVCOMPILE_WARNING_BODIES(name, state, putHelp, getHelp) \
    HResult put_##name(std::int32_t value) override {           \
        return putWarning(kEntry_##name, value);                \
    }                                                           \
    HResult get_##name(std::int32_t* out) override {            \
        return getWarning(kEntry_##name, out);                  \
    }
    QVCOMPILE_WARNINGS(QVCOMPILE_WARNING_BODIES)
#undef QVCOMPILE_WARNING_BODIES
};

}  // namespace qvcompile
