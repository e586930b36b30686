/*
 * Reads a telemetry definition file into the same nine tables that the calibration reader fills,
 * indexed by instrument block and then by sensor. Rows whose first word is VLF_INSTRUMENT open the
 * blocks. Inside a block, an entry comes either from one plain row or from a group: a field row,
 * its sensor row and, when that row's gain is 1, a coefficient row. A failure prints console lines
 * and returns new, empty tables with status -1, so nothing read before it is kept.
 */
#include "read_tdfile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "context_io.h"
#include "kelvara/levelfile/look_fc.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using namespace calfiles;

using platform::runtime::Value;

namespace {

Value fieldsOf(const std::string& row, const std::vector<Value>& delimiters) {
    return look_fc(Value::str(row), delimiters).out_cell;
}

// The reference points into `fields`, which must outlive it. There is no length check here, so
// callers first make sure of the seven tags that indexes 0 to 6 need.
const Value& tag(const Value& fields, std::size_t k) {
    return fields.cellAt(k);
}

}  // namespace

CalTables read_tdfile(const std::string& directory, const std::string& tdf_file_name) {
    // Starts from a new `CalTables` instead of `w`, so the caller cannot mistake part of a file
    // for the whole.
    const auto fail = [](const std::string& line) {
        platform::runtime::printLine(line);
        CalTables empty;
        empty.status = -1;
        return empty;
    };

    const ContextFilePath where = contextFilePath(directory, tdf_file_name);
    if (!where.problem.empty())
        return fail("read_tdfile: cannot open file: " + where.shown + " (" + where.problem + ")");
    const auto lines = readTextLines(where.path);
    if (!lines) return fail("read_tdfile: cannot open file: " + where.shown);

    const std::vector<std::string> body = definitionRows(*lines);
    if (body.empty()) return fail("read_tdfile: " + tdf_file_name + " is not a valid TD file");

    const std::vector<Value> headerDelimiters{Value::row({9, 32, 10})};
    const std::vector<Value> rowDelimiters{Value::row({9, 32})};
    std::vector<std::size_t> headers;
    // Kept apart from `headers` because a row may begin with the keyword without being a header:
    // "VLF_INSTRUMENTS" sets this flag but fails the whole-word test below. A file with only such
    // rows gives status 0 and no instruments.
    bool anyCandidate = false;
    for (std::size_t r = 0; r < body.size(); ++r) {
        // 14 is the length of "VLF_INSTRUMENT"; shorter rows cannot match.
        if (body[r].size() < 14 ||
            !platform::runtime::strcmpi(body[r].substr(0, 14), "VLF_INSTRUMENT"))
            continue;
        anyCandidate = true;
        const Value words = fieldsOf(body[r], headerDelimiters);
        if (!words.isEmpty() &&
            platform::runtime::upper(textOf(words.cellAt(0))) == "VLF_INSTRUMENT")
            headers.push_back(r);
    }
    if (!anyCandidate)
        return fail("read_tdfile: " + tdf_file_name + " did not find any VLF_INSTRUMENTs");

    NestedTables w;
    // A block ends where the next header begins, or at the end of the body. Its header row is row
    // 0 of the block and is read as a plain row, so it takes entry 0.
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::size_t first = headers[i];
        const std::size_t nRows = (i + 1 < headers.size() ? headers[i + 1] : body.size()) - first;
        const auto rowFields = [&](std::size_t b) {
            return fieldsOf(body[first + b], rowDelimiters);
        };
        const auto rowName = [&](std::size_t b) {
            return tdf_file_name + " line \"" + body[first + b] + "\"";
        };
        // The specified line names neither the file nor the row, so a second line does.
        const auto tagsMissing = [&](std::size_t b) {
            platform::runtime::printLine(
                "read_tdfile: ERROR!! each sensor should be followed by 7 Tags");
            return fail("read_tdfile: " + rowName(b) + ": fewer than 7 tags");
        };
        // `b` counts rows and `n` entries. A group of field, sensor and coefficient rows moves `b`
        // by 3 and `n` by 1.
        std::size_t b = 0;
        std::size_t n = 0;
        while (b < nRows) {
            const Value cc1 = rowFields(b);
            if (cc1.numel() < 7) return tagsMissing(b);
            // Tested on the first row of either form, since the byte count is taken from `cc1` in
            // both branches.
            if (!isByteCount(textOf(tag(cc1, 3))))
                return fail("read_tdfile: " + rowName(b) + ": byte count \"" + textOf(tag(cc1, 3)) +
                            "\" is not a whole number from 0 up");
            const std::size_t fieldRow = b++;
            if (platform::runtime::strcmpi(textOf(tag(cc1, 0)), "field")) {
                // `b` already points past the field row, so reaching `nRows` means that the block
                // ended without the sensor row. The limit is the block, not the file, so the next
                // instrument's header is never taken for it.
                if (b >= nRows)
                    return fail("read_tdfile: " + rowName(fieldRow) +
                                ": a field row must be followed by its sensor row");
                const Value cc = rowFields(b);
                if (cc.numel() < 7) return tagsMissing(b);
                // The two rows share the entry: the field row gives the byte count and, in its
                // third tag, the delimiter, while the sensor row gives the name, identifier,
                // units, type and polynomial type.
                w.SensorC.set(i, n, tag(cc, 0));
                w.ExtC.set(i, n, tag(cc, 1));
                w.UnitsC.set(i, n, tag(cc, 2));
                w.BytesC.set(i, n, tag(cc1, 3));
                w.TypesC.set(i, n, tag(cc, 4));
                w.PolytypeC.set(i, n, platform::runtime::deblank(tag(cc, 6)));
                const std::size_t sensorRow = b++;
                // The gain is compared as a number, so "1.0" announces a coefficient row just as
                // "1" does. Any other value, or text that is not a number, announces none.
                if (platform::runtime::str2double(textOf(tag(cc, 5))) == 1) {
                    if (b >= nRows)
                        return fail("read_tdfile: " + rowName(sensorRow) +
                                    ": the coefficient row it announces is missing");
                    // Advancing `b` here keeps the coefficient row from being read as the next
                    // sensor.
                    const Value coefficients = coefficientRow(rowFields(b++));
                    warnNonFiniteCoefficients("read_tdfile", tdf_file_name,
                                              textOf(tag(cc, 0)) + " " + textOf(tag(cc, 1)),
                                              coefficients);
                    w.CalcoefC.set(i, n, Value::cellRow({coefficients}));
                    w.GainsC.set(i, n, Value::str("1"));
                } else {
                    // Without coefficients the gain entry carries the delimiter text, the form in
                    // which `parsetdfframe` expects its `gains`. The delimiter table gets the same
                    // text in either case.
                    w.GainsC.set(i, n, tag(cc1, 2));
                    w.CalcoefC.set(i, n, Value());
                }
                w.DelimitersC.set(i, n, tag(cc1, 2));
            } else {
                w.SensorC.set(i, n, tag(cc1, 0));
                w.ExtC.set(i, n, tag(cc1, 1));
                w.UnitsC.set(i, n, tag(cc1, 2));
                w.BytesC.set(i, n, tag(cc1, 3));
                w.TypesC.set(i, n, tag(cc1, 4));
                w.PolytypeC.set(i, n, platform::runtime::deblank(tag(cc1, 6)));
                // A plain row has no delimiter or coefficients; the empty values are stored
                // explicitly so that entry `n` is set in all nine tables.
                w.GainsC.set(i, n, Value());
                w.CalcoefC.set(i, n, Value());
                w.DelimitersC.set(i, n, Value());
            }
            ++n;
        }
    }
    return w.tables(0);
}

namespace {

using platform::runtime::Args;
using platform::runtime::Results;

// Goes through `calTablesResults`, so callers by name get the same ten values in the same order as
// from `read_calfile`.
void registerReadTdfile() {
    platform::runtime::registerEntryPoint({
        "read_tdfile",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 2, 2);
            return calTablesResults(read_tdfile(textOf(a[0]), textOf(a[1])));
        },
        2,
        10,
    });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void read_tdfile() {
    registerReadTdfile();
}
}  // namespace entries

}  // namespace kelvara
