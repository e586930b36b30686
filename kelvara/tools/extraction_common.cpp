/*
 * Small helpers around the table reader and the progress bar. Failures of the level file library
 * pass through kHdfErrors and become runtime errors for the caller to catch. ProgressWindow ties a
 * bar window to a scope, opening it on construction and closing it on destruction.
 */
#include "kelvara/tools/extraction_common.h"

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/waitbar.h"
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
    // A chained table whose parts differ in record count cannot form one table, so it is refused
    // rather than cut or padded.
    if (!t.partsAgree)
        platform::runtime::error("kelvara:tools:chain", "The parts of table " + t.name + " in " +
                                                            hdf4::fileName(file) +
                                                            " hold different record counts");
    return t;
}

std::vector<FileAttribute> readFileAttributes(const std::string& path) {
    std::vector<FileAttribute> out;
    for (auto& [name, value] : kHdfErrors.take(levelfile::readFileAttributes(path)))
        out.push_back({name, std::move(value)});
    return out;
}

std::string outputName(const std::string& levelFile, const std::string& extension) {
    // The dot stays: scan.hdf is cut to "scan." and then becomes scan.mat. A name of three
    // characters or fewer gives the extension alone.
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
    // An exception leaving a destructor would end the program, so the error of a failed closing is
    // dropped.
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
