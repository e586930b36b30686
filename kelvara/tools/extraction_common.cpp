#include "kelvara/tools/extraction_common.h"

#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara::extraction {

Table readTable(hdf4::FileId file, hdf4::VdataId head) {
    levelfile::ReadOptions options;
    options.attributeCount = true;
    options.skipPartsWithoutFields = true;
    Table t = kHdfErrors.take(levelfile::readTable(file, head, options));
    if (!t.partsAgree)
        platform::runtime::error("kelvara:tools:chain", "The parts of table " + t.name + " in " +
                                                            hdf4::fileName(file) +
                                                            " hold different record counts");
    return t;
}

std::vector<FileAttribute> readFileAttributes(const std::string& path) {
    const hdf4::SdId sd = kHdfErrors.take(hdf4::sdStart(path, hdf4::Access::Read));
    std::vector<FileAttribute> out;
    for (std::int32_t k = 0;; ++k) {
        hdf4::Result<hdf4::AttributeInfo> info = hdf4::sdAttrInfo(sd, k);
        hdf4::Result<Value> value = hdf4::sdReadAttr(sd, k);
        if (!info || !value) break;
        out.push_back({info->name, std::move(*value)});
    }
    kHdfErrors.check(hdf4::sdEnd(sd));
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
    : handle_(
          platform::runtime::feval("waitbar", 1, {Value(fraction), Value::str(message)}).at(0)) {}

ProgressWindow::~ProgressWindow() {
    try {
        if (handle_.isNumberLike() && !handle_.isEmpty() &&
            platform::graphics::isHandle(handle_.number(0)))
            platform::graphics::close(handle_.number(0));
    } catch (const platform::runtime::RuntimeError&) {
    }
}

void ProgressWindow::set(double fraction) {
    platform::runtime::feval("waitbar", 0, {Value(fraction), handle_});
}

void ProgressWindow::set(double fraction, const std::string& message) {
    platform::runtime::feval("waitbar", 0, {Value(fraction), handle_, Value::str(message)});
}

}  // namespace kelvara::extraction
