/*
 * Turns the text of a calibration file into nine parallel tables, indexed by instrument block and
 * then by sensor row. The rows of the file are searched for instrument headers, each header opens
 * a block that runs to the next one, and a single pass over the block reads sensor rows and steps
 * over the coefficient rows that each announces. A malformed sensor row ends the whole read, with
 * status -1 and the entries stored so far. The result can be taken as a struct or, through the
 * registered entry point, as ten values in a fixed order.
 */
#include "read_calfile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "context_io.h"
#include "context_ui.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "string_token.h"

namespace kelvara {

using namespace calfiles;

using platform::runtime::Value;

namespace {

// The length test comes first so that a row shorter than the prefix is refused rather than
// compared in part.
bool beginsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           platform::runtime::strcmpi(text.substr(0, prefix.size()), prefix);
}

// A value that is not text passes through unchanged; in text "a,b" becomes "a_b".
Value commasToUnderscores(const Value& tag) {
    if (!tag.isChar()) return tag;
    std::string t = tag.text();
    std::replace(t.begin(), t.end(), ',', '_');
    return Value::str(t);
}

}  // namespace

CalTables read_calfile(const std::string& directory, const std::string& cal_file_name) {
    NestedTables w;
    // Captures `w` by reference, so the tables it returns hold what was stored up to the moment of
    // the failure.
    const auto fail = [&](const std::string& message) {
        reportError("Data Read Error", message, true);
        return w.tables(-1);
    };

    const ContextFilePath where = contextFilePath(directory, cal_file_name);
    if (!where.problem.empty())
        return fail("read_calfile: cannot open cal file: " + where.shown + " (" + where.problem +
                    ")");
    const auto lines = readTextLines(where.path);
    if (!lines) return fail("read_calfile: cannot open cal file: " + where.shown);

    const std::vector<std::string> body = definitionRows(*lines);
    if (body.empty()) return fail("read_calfile: " + cal_file_name + " is not a valid cal file");

    // The second keyword is tried only when no row begins with the first, so in a file that has
    // INSTRUMENT rows the VLF_INSTRUMENT rows never open a block.
    std::vector<std::size_t> candidates;
    for (const char* keyword : {"INSTRUMENT", "VLF_INSTRUMENT"}) {
        for (std::size_t r = 0; r < body.size(); ++r)
            if (beginsWithIgnoringCase(body[r], keyword)) candidates.push_back(r);
        if (!candidates.empty()) break;
    }
    if (candidates.empty())
        return fail("read_calfile: " + cal_file_name + " did not find any Instruments");

    const Value headerDelimiters = Value::row({9, 32, 10});
    const Value rowDelimiters = Value::row({9, 32});
    std::vector<std::size_t> headers;
    // A candidate merely begins with the keyword; here its whole first word must be no longer than
    // it. "INSTRUMENT SBE" passes, while "INSTRUMENTS SBE" is dropped because "INSTRUMENT" does
    // not start with "INSTRUMENTS". If every candidate drops out, the block loop does not run and
    // the status is still 0.
    for (std::size_t r : candidates) {
        const Value words = string_token(Value::str(body[r]), headerDelimiters);
        const std::string first = platform::runtime::upper(textOf(words.cellAt(0)));
        if (std::string_view("INSTRUMENT").starts_with(first) ||
            std::string_view("VLF_INSTRUMENT").starts_with(first))
            headers.push_back(r);
    }

    // With headers at rows 0 and 12 of 30, the blocks are rows 0 to 11 and 12 to 29. Rows before
    // the first header belong to no block.
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::size_t first = headers[i];
        const std::size_t last = i + 1 < headers.size() ? headers[i + 1] : body.size();
        const std::size_t nRows = last - first;
        const auto row = [&](std::size_t b) -> const std::string& { return body[first + b]; };
        // Starting at 0 makes the header row itself the first sensor row, so it needs the seven
        // tags and takes entry 0.
        std::size_t b = 0;
        std::size_t nHead = 0;
        while (b < nRows) {
            const Value cc = string_token(Value::str(row(b)), rowDelimiters);
            if (cc.numel() < 7) {
                platform::runtime::print("read_calfile: Cal line error -> " + row(b) + "\r\n");
                platform::runtime::print(
                    "read_calfile: Each sensor should be followed by 7 Tags\r\n");
                return fail("read_calfile: Each sensor should be followed by 7 Tags");
            }
            // Checked before `nHead` advances, so a row refused here leaves nothing in the tables.
            // A bad gain is found later, when the row's tags are already stored.
            if (!isByteCount(textOf(cc.cellAt(3))))
                return fail("read_calfile: " + cal_file_name + " line \"" + row(b) +
                            "\": byte count \"" + textOf(cc.cellAt(3)) +
                            "\" is not a whole number from 0 up");
            const std::size_t n = nHead++;
            w.SensorC.set(i, n, cc.cellAt(0));
            w.ExtC.set(i, n, commasToUnderscores(cc.cellAt(1)));
            w.UnitsC.set(i, n, cc.cellAt(2));
            w.BytesC.set(i, n, cc.cellAt(3));
            w.TypesC.set(i, n, cc.cellAt(4));
            w.GainsC.set(i, n, cc.cellAt(5));
            w.PolytypeC.set(i, n, platform::runtime::deblank(cc.cellAt(6)));
            w.DelimitersC.set(i, n, Value());

            const double gain = platform::runtime::str2double(textOf(cc.cellAt(5)));
            if (std::isnan(gain)) {
                platform::runtime::print("read_calfile cal line error -> " + row(b) + "\r\n");
                platform::runtime::print(
                    "read_calfile: Each sensor should be followed by a valid GAIN\r\n");
                return fail("read_calfile: Each sensor should be followed by a valid GAIN");
            }
            // Coefficient rows are counted whole; a count below 1 announces none.
            const std::size_t count =
                gain >= 1 ? static_cast<std::size_t>(std::min(std::floor(gain), 1e9)) : 0;
            // The cap at 1e9 keeps an infinite or huge gain within what the cast can hold. A gain
            // of 2.7 announces 2 coefficient rows, and 0.5 or -3 none.
            if (count > 0) {
                std::vector<Value> rows;
                std::size_t k = b + 1;
                // Stops at the end of the block even if fewer rows are left than announced: with b
                // = 4, nRows = 7 and a count of 3, rows 5 and 6 are taken and b becomes 7, which
                // ends the block.
                for (; rows.size() < count && k < nRows; ++k) {
                    rows.push_back(coefficientRow(string_token(Value::str(row(k)), rowDelimiters)));
                    warnNonFiniteCoefficients("read_calfile", cal_file_name,
                                              textOf(cc.cellAt(0)) + " " + textOf(cc.cellAt(1)),
                                              rows.back());
                }
                if (!rows.empty()) w.CalcoefC.set(i, n, Value::cellRow(std::move(rows)));
                // Resumes after the coefficient rows; were they not skipped, the next turn would
                // read them as sensor rows.
                b = k;
            } else {
                // A sensor without coefficients still gets a cell row, with one empty value in it,
                // so the entry has the same shape as one with coefficients.
                w.CalcoefC.set(i, n, Value::cellRow({Value()}));
                ++b;
            }
        }
    }
    return w.tables(0);
}

// Callers by name receive these by position, so the order is part of the interface; the status
// comes tenth, matching the 10 given at registration.
platform::runtime::Results calTablesResults(const CalTables& t) {
    return {t.SensorC, t.ExtC,      t.UnitsC,   t.BytesC,      t.TypesC,
            t.GainsC,  t.PolytypeC, t.CalcoefC, t.DelimitersC, Value(t.status)};
}

namespace {

using platform::runtime::Args;
using platform::runtime::Results;

void registerReadCalfile() {
    platform::runtime::registerEntryPoint({
        "read_calfile",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 2, 2);
            return calTablesResults(read_calfile(textOf(a[0]), textOf(a[1])));
        },
        2,
        10,
    });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void read_calfile() {
    registerReadCalfile();
}
}  // namespace entries

}  // namespace kelvara
