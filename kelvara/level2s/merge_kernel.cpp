#include "kelvara/level2s/merge_kernel.h"

#include "platform/runtime/errors.h"

namespace kelvara::merge {

using platform::runtime::Value;

namespace {
[[noreturn]] void notBuilt(const char* name) {
    platform::runtime::error(std::string(name) + " is not built yet");
}
}  // namespace

double meanInterval(std::span<const double>) {
    notBuilt("meanInterval");
}
double smallestInterval(std::span<const double>) {
    notBuilt("smallestInterval");
}
std::vector<double> regularGrid(double, double, double) {
    notBuilt("regularGrid");
}
Value interpolateRows(std::span<const double>, const Value&, std::span<const double>) {
    notBuilt("interpolateRows");
}
Value selectRows(const Value&, std::span<const std::size_t>) {
    notBuilt("selectRows");
}
Value deleteRows(const Value&, const Value&) {
    notBuilt("deleteRows");
}
bool isRadiometer(std::string_view, std::span<const std::string_view>) {
    notBuilt("isRadiometer");
}
JoinedHeads joinHeads(const std::vector<Value>&, const std::vector<std::string>&,
                      const std::vector<Value>&, bool) {
    notBuilt("joinHeads");
}
std::optional<std::size_t> deepestSample(std::span<const double>) {
    notBuilt("deepestSample");
}
void splitDowncast(Value&, std::size_t, const std::string&, const std::vector<std::string>&,
                   const std::vector<std::string>&, const std::string&) {
    notBuilt("splitDowncast");
}
std::vector<double> serialDates(const Value&, const Value&) {
    notBuilt("serialDates");
}

}  // namespace kelvara::merge
