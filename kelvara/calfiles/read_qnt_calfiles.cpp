/*
 * Loads a whole instrument context: the configuration file is read into columns, the definition
 * files it names are read one after another, and their tables are joined into one set. The
 * calibration and telemetry readers return the same nine tables, which lets one loop append either
 * kind. A file that fails is left out and the others are still read. Once the tables are joined,
 * the pressure and surface rows of the configuration are combined with them into the global
 * `Sensor` table, which the surface distance lookup at the end searches.
 */
#include "read_qnt_calfiles.h"

#include <array>
#include <limits>
#include <vector>

#include "context_io.h"
#include "context_ui.h"
#include "kelvara/levelfile/fixunderscore.h"
#include "my_textread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "read_calfile.h"
#include "read_tdfile.h"

namespace kelvara {

using namespace calfiles;

using platform::runtime::Value;

namespace {

// Case matters here, unlike in the keyword comparisons below, and a value that is not text never
// matches.
bool beginsWith(const Value& text, const std::string& prefix) {
    return text.isChar() && text.text().starts_with(prefix);
}

// The row numbers come out ascending, which the pairing of pressure and surface rows by position
// depends on.
std::vector<std::size_t> rowsBeginningWith(const Value& column, const std::string& prefix) {
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < column.numel(); ++r)
        if (beginsWith(column.cellAt(r), prefix)) rows.push_back(r);
    return rows;
}

// Adds exactly `count` entries, padding a shorter table with empty values: for a count of 3 and a
// table of 2, two entries and one empty are added. This keeps entry i of all nine joined tables on
// the same instrument.
void append(std::vector<Value>& table, const Value& fileTable, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        table.push_back(k < fileTable.numel() ? fileTable.cellAt(k) : Value());
}

// The sample rate of a sensor: from the last definition that names a sensor beginning with
// `name`, its first "RATE" line's identifier; empty when none applies.
Value sampleRate(const std::string& name, const Value& SensorC, const Value& ExtC) {
    Value rate;
    for (std::size_t j = 0; j < SensorC.numel(); ++j) {
        const Value& names = SensorC.cellAt(j);
        if (!names.isCell()) continue;
        bool matches = false;
        for (std::size_t n = 0; n < names.numel() && !matches; ++n)
            matches = beginsWith(names.cellAt(n), name);
        if (!matches) continue;
        // Forgets the rate of an earlier match, so a later matching definition without a "RATE"
        // line leaves the result empty instead of keeping the old rate.
        rate = Value();
        for (std::size_t n = 0; n < names.numel(); ++n) {
            if (!platform::runtime::strcmpi(textOf(names.cellAt(n)), "RATE")) continue;
            const Value& ids = j < ExtC.numel() ? ExtC.cellAt(j) : Value();
            const Value id = ids.isCell() && n < ids.numel() ? ids.cellAt(n) : Value();
            rate = Value(platform::runtime::str2double(textOf(id)));
            break;
        }
    }
    return rate;
}

// Gives one struct element per "Pressure" row of column C. Its name, file and distance come from
// columns D, B and G of that row, and its rate from the definitions already joined.
Value buildSensorTable(const Value& configC, const Value& SensorC, const Value& ExtC) {
    const std::vector<std::string> fields{"name", "calfile", "distancePressure", "distanceSurface",
                                          "rate"};
    const Value& B = configC.cellAt(1);
    const Value& C = configC.cellAt(2);
    const Value& D = configC.cellAt(3);
    const Value& G = configC.cellAt(6);
    const auto pressureRows = rowsBeginningWith(C, "Pressure");
    const auto surfaceRows = rowsBeginningWith(C, "Surface");
    // Without pressure rows the table is still a struct with these fields, so code that tests for
    // a field finds it.
    if (pressureRows.empty()) return Value::structArray(1, 1, fields);

    Value sensors = Value::structArray(1, pressureRows.size(), fields);
    for (std::size_t i = 0; i < pressureRows.size(); ++i) {
        const std::size_t r = pressureRows[i];
        const std::string name = textOf(D.cellAt(r));
        sensors.setField("name", D.cellAt(r), i);
        sensors.setField("calfile", B.cellAt(r), i);
        sensors.setField("distancePressure",
                         Value(platform::runtime::str2double(textOf(G.cellAt(r)))), i);
        // The i-th surface row belongs to the i-th pressure row by position alone; no names are
        // compared. With three pressure rows and two surface rows, the third sensor keeps NaN and
        // a console line says so. Surplus surface rows are ignored.
        double surface = std::numeric_limits<double>::quiet_NaN();
        if (i < surfaceRows.size())
            surface = platform::runtime::str2double(textOf(G.cellAt(surfaceRows[i])));
        else
            platform::runtime::printLine("read_qnt_calfiles: no Surface distance row for sensor " +
                                         name + "; its surface distance is NaN");
        sensors.setField("distanceSurface", Value(surface), i);
        sensors.setField("rate", sampleRate(name, SensorC, ExtC), i);
    }
    return sensors;
}

}  // namespace

InstrumentContext read_qnt_calfiles(const std::string& configuration_file_path,
                                    const std::string& configuration_file_name) {
    InstrumentContext ctx;
    const ContextColumns cols = my_textread(configuration_file_path, configuration_file_name);
    // Returns before either global is set here, so a failed read does not replace the `Sensor`
    // table with an empty one.
    if (cols.A.isEmpty()) {
        reportError("File Read Error",
                    "Unable to read configuration file: " + configuration_file_name, false);
        ctx.error = 1;
        return ctx;
    }
    // The position in this row is what `buildSensorTable` indexes by: 0 is column A, 1 is B, and
    // so on to 6 for G.
    ctx.configC = Value::cellRow({cols.A, cols.B, cols.C, cols.D, cols.E, cols.F, cols.G});

    std::vector<std::size_t> fileRows;
    for (std::size_t r = 0; r < cols.A.numel(); ++r)
        if (platform::runtime::strcmpi(textOf(cols.A.cellAt(r)), "CalFileName"))
            fileRows.push_back(r);
    const std::size_t nFiles = fileRows.size();

    std::array<std::vector<Value>, 9> tables;
    const bool gui = guiEnabled();
    // The bar goes away on every way out, an error raised while a file is read included.
    struct Bar {
        // `open` tells the destructor whether there is a bar to close; it stays false when the
        // interface is off, and `handle` is then not used.
        double handle = -1;
        bool open = false;
        ~Bar() {
            if (open) contextUi().waitbarClose(handle);
        }
    } bar;
    if (gui) {
        bar.handle = contextUi().waitbarOpen(0, "");
        bar.open = true;
    }
    for (std::size_t i = 0; i < nFiles; ++i) {
        const std::string file_name = textOf(cols.B.cellAt(fileRows[i]));
        if (gui) {
            // The bar moves before the file is read: with four files it shows 0.25 during the
            // first and 1 during the last. With no files the loop is not entered, so nothing is
            // divided by zero.
            const std::string text = "Reading Calibration File: " + fixunderscore(file_name);
            contextUi().waitbarMove(
                bar.handle, static_cast<double>(i + 1) / static_cast<double>(nFiles), &text);
        }
        // The last three characters decide the reader, in any case: "SBE.CAL" gives "cal". A name
        // under three characters gives an empty kind and is passed over, as is any other ending.
        const std::string kind =
            file_name.size() >= 3 ? platform::runtime::lower(file_name.substr(file_name.size() - 3))
                                  : std::string();
        CalTables file;
        if (kind == "cal")
            file = read_calfile(configuration_file_path, file_name);
        else if (kind == "tdf")
            file = read_tdfile(configuration_file_path, file_name);
        else
            continue;
        // Drops the partial tables that `read_calfile` can return with a failure. `ctx.error` is
        // not changed by this, as it reports on the configuration file alone.
        if (file.status == -1) continue;
        const std::size_t count = file.SensorC.numel();
        // The order must match that of `results` below, since the index `t` is all that links a
        // file's table to its place in the context.
        const Value* fileTables[] = {&file.SensorC,   &file.ExtC,     &file.UnitsC,
                                     &file.BytesC,    &file.TypesC,   &file.GainsC,
                                     &file.PolytypeC, &file.CalcoefC, &file.DelimitersC};
        for (std::size_t t = 0; t < tables.size(); ++t) append(tables[t], *fileTables[t], count);
    }
    if (gui) {
        contextUi().waitbarMove(bar.handle, 1, nullptr);
        // Cleared before the close call so that the destructor of `bar` does not close the same
        // handle again, even if the call throws.
        bar.open = false;
        contextUi().waitbarClose(bar.handle);
    }

    Value* results[] = {&ctx.SensorC, &ctx.ExtC,      &ctx.UnitsC,   &ctx.BytesC,     &ctx.TypesC,
                        &ctx.GainsC,  &ctx.PolyTypeC, &ctx.CalCoefC, &ctx.DelimitersC};
    for (std::size_t t = 0; t < tables.size(); ++t)
        *results[t] = cellRowOrEmpty(std::move(tables[t]));

    // Has to follow the loop above, because the sample rates are looked up in the joined `SensorC`
    // and `ExtC`.
    platform::runtime::setGlobal("Sensor", buildSensorTable(ctx.configC, ctx.SensorC, ctx.ExtC));
    platform::runtime::setGlobal("CONTEXT_CHANGE", Value(0.0));
    return ctx;
}

namespace {

using platform::runtime::Args;
using platform::runtime::Results;

// The eleven results are the nine tables, the configuration columns and the error number, in the
// order callers by name receive them.
void registerReadQntCalfiles() {
    platform::runtime::registerEntryPoint({
        "read_qnt_calfiles",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 2, 2);
            const InstrumentContext c = read_qnt_calfiles(textOf(a[0]), textOf(a[1]));
            return {c.SensorC,   c.ExtC,     c.UnitsC,      c.BytesC,  c.TypesC,      c.GainsC,
                    c.PolyTypeC, c.CalCoefC, c.DelimitersC, c.configC, Value(c.error)};
        },
        2,
        11,
    });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void read_qnt_calfiles() {
    registerReadQntCalfiles();
}
}  // namespace entries

// Names are compared whole, and the first match wins when several elements share a name. A global
// that is not a struct, or has no "name" field, counts as having no such sensor.
std::optional<Value> sensorSurfaceDistance(std::string_view sensor) {
    const Value& sensors = platform::runtime::getGlobal("Sensor");
    if (!sensors.isStruct() || !sensors.hasField("name")) return std::nullopt;
    for (std::size_t m = 0; m < sensors.numel(); ++m)
        if (platform::runtime::strcmpiText(platform::runtime::textOf(sensors.field("name", m)),
                                           sensor))
            return sensors.hasField("distanceSurface") ? sensors.field("distanceSurface", m)
                                                       : Value();
    return std::nullopt;
}

}  // namespace kelvara
