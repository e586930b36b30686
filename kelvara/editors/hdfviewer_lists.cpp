#include "kelvara/editors/hdfviewer_lists.h"

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara::hdfviewer_detail {

namespace rt = platform::runtime;

Value GraphData::toValue() const {
    return Value();
}
GraphData GraphData::fromValue(const Value&) {
    return {};
}
std::string GraphData::nameText() const {
    return rt::textOf(name);
}
std::string GraphData::instrumentTypeText() const {
    return rt::textOf(instrumentType);
}
std::string GraphData::levelText() const {
    return rt::textOf(level);
}

LevelRule levelRule(std::string_view) {
    return LevelRule::None;
}
bool usesGpsCodes(const GraphData&) {
    return false;
}
bool beginsWith(std::string_view, std::string_view, std::size_t) {
    return false;
}
bool isOpticalName(std::string_view) {
    return false;
}
bool isTurbidityName(std::string_view) {
    return false;
}
Value groupListString(const ViewerFile&) {
    return Value();
}
std::string cruiseLabel(const ViewerFile&) {
    return {};
}
std::string dateLabel(const ViewerFile&) {
    return {};
}
std::string levelLabel(const ViewerFile&) {
    return {};
}
std::vector<std::string> dependentVariableNames(const SensorGroup&) {
    return {};
}
GraphData buildGraphData(const ViewerFile&, std::size_t, const std::string&) {
    return {};
}
void applyLevel4Rule(GraphData&, const SensorTable&) {}
std::vector<std::string> independentVariableNames(const GraphData&) {
    return {};
}
RangeList dependentRange(const GraphData&, const std::string&) {
    return {};
}
RangeList independentRange(const GraphData&, const std::string&, const std::string&) {
    return {};
}
Value sampleSerialDates(const GraphData&, const std::string&) {
    return Value();
}
Value timeOfDayRows(const Value&) {
    return Value();
}
Value localGpsSerialDate(const Value&, const Value&, const std::string&) {
    return Value();
}
StampDate stampDate(const std::string&) {
    return {};
}
void localUpdateListboxGroups(const Value&) {}
void localUpdateListBoxIndVar(const Value&) {}
void localUpdateListBoxDepVar(const Value&) {}
void localUpdateListBoxRangeDepVar(const Value&) {}
void localUpdateListBoxRangeIndVar(const Value&) {}
void registerViewerListLocals() {}

}  // namespace kelvara::hdfviewer_detail
