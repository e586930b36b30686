#include "kelvara/level4/read_fit.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "kelvara/level4/kelvara_directory.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "platform/runtime/table_file.h"
#include "platform/runtime/value.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// The numbers of a line scanned with "%f" as often as it matches; false when a character that is
// not white space stops the scan before the line is used up (the numbers before it are kept).
bool scanNumbers(const std::string& line, std::vector<double>& numbers) {
    const char* p = line.c_str();
    const char* const end = p + line.size();
    while (true) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p == end) return true;
        char* next = nullptr;
        const double v = std::strtod(p, &next);
        if (next == p) return false;
        numbers.push_back(v);
        p = next;
    }
}

// The flag values live in two registered globals, set once when still empty.
double flagGlobal(const char* name, double initial) {
    Value& g = platform::runtime::global(name);
    if (g.isEmpty()) g = Value(initial);
    return g.scalarValue();
}

}  // namespace

std::optional<FitLines> read_fit_lines(const std::string& file_name) {
    flagGlobal("ON", 1);
    flagGlobal("OFF", 0);
    FitLines table{kelvaraDirectoryFile(file_name), {}};
    const platform::runtime::TableFile file = platform::runtime::readTableFile(table.path);
    using State = platform::runtime::TableFile::State;
    if (file.state == State::Missing) {
        platform::runtime::printLine("readfit: file " + table.path + " not found");
        return std::nullopt;
    }
    if (file.state == State::Refused) {
        platform::runtime::printLine("readfit: cannot read " + table.path + ": " + file.reason);
        platform::runtime::noteRefusedTable(file_name);
        return std::nullopt;
    }
    std::istringstream in(file.text);
    std::string line;
    while (std::getline(in, line)) {
        FitLine& l = table.lines.emplace_back();
        l.numbersOnly = scanNumbers(line, l.numbers);
        l.text = std::move(line);
    }
    return table;
}

ReadFitResult read_fit(const std::string& file_name) {
    const double ON = flagGlobal("ON", 1), OFF = flagGlobal("OFF", 0);
    ReadFitResult r;
    r.error = ON;
    const std::optional<FitLines> table = read_fit_lines(file_name);
    if (!table) return r;
    for (const FitLine& l : table->lines)
        if (l.numbersOnly && l.numbers.size() > 1) {
            r.x.push_back(l.numbers[0]);
            r.y.push_back(l.numbers[1]);
        }
    r.error = OFF;
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

Value rowOrEmpty(const std::vector<double>& v) {
    return v.empty() ? Value() : Value::row(v);
}

void registerReadFit() {
    platform::runtime::registerEntryPoint({
        "read_fit",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            const ReadFitResult r = read_fit(platform::runtime::textOf(args[0]));
            return {Value(r.error), rowOrEmpty(r.x), rowOrEmpty(r.y)};
        },
        1,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void read_fit() {
    registerReadFit();
}
}  // namespace entries

}  // namespace kelvara
