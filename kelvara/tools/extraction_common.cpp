#include "kelvara/tools/extraction_common.h"

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara::extraction {

void check(const hdf4::Status& status) {
    if (!status) platform::runtime::error("kelvara:tools:hdf", status.message());
}

Table readTable(hdf4::FileId file, hdf4::VdataId head) {
    Table t;
    t.name = checked(hdf4::vsGetName(head));
    const bool chained = !checked(hdf4::chainPartRefs(head)).empty();
    const hdf4::ChainedTable table(file, head);
    std::size_t records = 0;
    for (const hdf4::VdataId id : table.ids()) {
        const std::vector<std::string> fields = checked(hdf4::vsGetFields(id));
        if (fields.empty()) continue;
        check(hdf4::vsSetFields(id, fields));
        const std::int32_t n = checked(hdf4::vsElts(id));
        std::vector<Value> part = checked(hdf4::vsRead(id, n));
        if (id != head && static_cast<std::size_t>(n) != records)
            platform::runtime::error("kelvara:tools:chain", "The parts of table " + t.name +
                                                                " in " + hdf4::fileName(file) +
                                                                " hold different record counts");
        records = static_cast<std::size_t>(n);
        t.attributeCount += checked(hdf4::vsNAttrs(id));
        for (std::size_t k = 0; k < fields.size(); ++k) {
            t.fields.push_back(fields[k]);
            t.columns.push_back(k < part.size() ? std::move(part[k]) : Value());
            t.units.push_back(
                hdf4::vsGetAttr(id, static_cast<std::int32_t>(k), 0).valueOr(Value()));
        }
    }
    if (chained) --t.attributeCount;
    return t;
}

std::vector<hdf4::Ref> tableMembers(hdf4::FileId file, hdf4::VgroupId vg) {
    const std::int32_t count = checked(hdf4::vNTagRefs(vg));
    std::vector<hdf4::Ref> out;
    // The library's tag of a table; a member of another kind (a nested vgroup) is no table.
    constexpr std::int32_t vdataTag = 1962;
    const hdf4::TagRefs members = checked(hdf4::vGetTagRefs(vg, count));
    for (std::size_t k = 0; k < members.refs.size(); ++k)
        if (members.tags[k] == vdataTag && !hdf4::isChainPartRef(file, members.refs[k]))
            out.push_back(members.refs[k]);
    return out;
}

std::vector<FileAttribute> readFileAttributes(const std::string& path) {
    std::vector<FileAttribute> out;
    for (auto& [name, value] : checked(levelfile::readFileAttributes(path)))
        out.push_back({name, std::move(value)});
    return out;
}

std::string outputName(const std::string& levelFile, const std::string& extension) {
    return levelFile.substr(0, levelFile.size() > 3 ? levelFile.size() - 3 : 0) + extension;
}

std::string displayText(const Value& v) {
    if (v.isChar()) return v.text();
    if (!v.isNumberLike()) return {};
    std::string out;
    for (std::size_t i = 0; i < v.numel(); ++i) {
        if (i) out += ' ';
        out += platform::runtime::num2str(v.number(i));
    }
    return out;
}

ProgressWindow::ProgressWindow(double fraction, const std::string& message)
    : handle_(progress_bar::open(fraction, message)) {}

ProgressWindow::~ProgressWindow() {
    try {
        progress_bar::close(handle_);
    } catch (const platform::runtime::RuntimeError&) {
    }
}

void ProgressWindow::set(double fraction) {
    progress_bar::update(handle_, fraction);
}

void ProgressWindow::set(double fraction, const std::string& message) {
    progress_bar::update(handle_, fraction, message);
}

}  // namespace kelvara::extraction
