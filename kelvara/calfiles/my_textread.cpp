/*
 * Reads a TAB-separated context file into seven parallel columns and, on the way, stores its first
 * two lines in two runtime globals. The path is resolved first, then the lines are read, the
 * globals set and the remaining rows collected. A file that can't be read gives a console line and
 * empty-handed columns instead of an error, so callers must check for that.
 */
#include "my_textread.h"

#include <array>

#include "context_io.h"
#include "kelvara/levelfile/look_fc.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using namespace calfiles;

using platform::runtime::Value;

ContextColumns my_textread(const std::string& filepath, const std::string& filename) {
    ContextColumns out;
    const ContextFilePath where = contextFilePath(filepath, filename);
    const auto lines = where.problem.empty() ? readTextLines(where.path) : std::nullopt;
    // Covers both an unusable path, which is never opened, and a failed read. Returning here
    // leaves both globals as an earlier call set them.
    if (!lines) {
        platform::runtime::printLine("my_textread: cannot open file: " + where.shown +
                                     (where.problem.empty() ? "" : " (" + where.problem + ")"));
        return out;
    }

    const std::vector<Value> tab{Value(9.0)};
    const auto fields = [&](const std::string& line) {
        return look_fc(Value::str(line), tab).out_cell;
    };
    // The fallback is stored first, so a missing line or one without exactly two fields still
    // replaces the value of a previous file. With two fields the second one wins: "Tare", TAB, "In
    // Air" stores "In Air".
    const auto setting = [&](std::size_t line, const char* global, const char* fallback) {
        platform::runtime::setGlobal(global, Value::str(fallback));
        if (line >= lines->size()) return;
        const Value f = fields((*lines)[line]);
        if (f.numel() == 2) platform::runtime::setGlobal(global, f.cellAt(1));
    };
    setting(0, "PRESS_TARE", "In Water");
    setting(1, "WATER_MEDIUM", "sea water");

    std::array<std::vector<Value>, 7> columns;
    // Index 2 is the file's third line, hence the l + 1 in the message below.
    for (std::size_t l = 2; l < lines->size(); ++l) {
        const std::string& line = (*lines)[l];
        if (line.empty()) continue;
        const Value f = fields(line);
        if (f.numel() != 7) {
            // An empty field between two TABs vanishes in the splitting, so such a row would
            // otherwise disappear unnoticed.
            if (f.numel() > 0)
                platform::runtime::printLine("my_textread: " + where.shown + " line " +
                                             std::to_string(l + 1) +
                                             " skipped: " + std::to_string(f.numel()) +
                                             " TAB-separated fields where 7 are needed");
            continue;
        }
        // A row enters all seven columns or none, so equal indexes stay on the same row.
        for (std::size_t k = 0; k < 7; ++k) columns[k].push_back(f.cellAt(k));
    }
    Value* outputs[] = {&out.A, &out.B, &out.C, &out.D, &out.E, &out.F, &out.G};
    for (std::size_t k = 0; k < 7; ++k) *outputs[k] = cellRowOrEmpty(std::move(columns[k]));
    return out;
}

namespace {

using platform::runtime::Args;
using platform::runtime::Results;

void registerMyTextread() {
    platform::runtime::registerEntryPoint({
        "my_textread",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 2, 2);
            const ContextColumns c = my_textread(textOf(a[0]), textOf(a[1]));
            return {c.A, c.B, c.C, c.D, c.E, c.F, c.G};
        },
        2,
        7,
    });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void my_textread() {
    registerMyTextread();
}
}  // namespace entries

}  // namespace kelvara
