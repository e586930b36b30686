/*
 * Fits K and the 0- values for the LU, ED, EU and LD tables of each profiler, adds them to a copy
 * of the incoming products and writes the K values to the "K Values" vgroup. The window length
 * comes from the global INTEGRATION_POINTS, which must be set before the call. For each table the
 * fit runs first, its results go into the products, and only then is the file touched. The direct
 * call and the by-name entry point both go through run().
 */
#include "kelvara/level4/profilerregression.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/profile_regression.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/levelfile/generatefields.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

struct LocalRegressionResult {
    Value surf_value;  // one row of 0- values per window not cut short at the top
    Value k_value;     // K of every sample and wavelength
    // 1 when the inputs could not be fitted, in which case both matrices hold NaN; otherwise 0.
    double error = 0;
};

// Reads the window length from the global itself because it is also registered to be called by
// name with just the two matrices. With 10 samples and a window of 4, the window reaches 2 rows up
// and 1 down, so surf_value has 10 - 2 = 8 rows while k_value keeps all 10.
LocalRegressionResult localRegressionCalculation(const Value& optical_data,
                                                 const Value& pressure_data) {
    const Value& points = platform::runtime::getGlobal("INTEGRATION_POINTS");
    // A setting that is not a single number becomes NaN, which fitProfile refuses, so the result
    // is a failed fit and not an exception from here.
    const double w = points.isNumberLike() && points.numel() == 1 ? points.number(0) : NAN;
    const std::size_t n = optical_data.rows(), m = optical_data.cols();
    const regression::ProfileFit fit =
        regression::fitProfile(optical_data.numbers(), n, m, pressure_data.numbers(), w);
    LocalRegressionResult r;
    r.k_value = Value::matrix(n, m, fit.k);
    r.surf_value = Value::matrix(fit.surfRows, m, fit.surf);
    r.error = fit.failed ? 1 : 0;
    return r;
}

// Compares exactly two characters, so prefix must be two characters long to match at all.
bool prefixMatches(const std::string& name, const char* prefix) {
    return name.size() >= 2 && platform::runtime::strcmpiText(name.substr(0, 2), prefix);
}

// Values are stored by columns, so a column is one contiguous run: column 2 of a matrix with 5
// rows is elements 10 to 14. The column must exist, as no range check is made.
Value columnAsRow(const Value& v, std::size_t column) {
    const auto d = v.numbers();
    const std::size_t n = v.rows();
    return Value::row(
        std::vector<double>(d.begin() + static_cast<std::ptrdiff_t>(column * n),
                            d.begin() + static_cast<std::ptrdiff_t>((column + 1) * n)));
}

ProfilerRegressionResult run(const Value& Instrument, const kelvara::Products& ProductsIn,
                             hdf4::FileId file) {
    ProfilerRegressionResult out;
    // Works on a copy, which is returned on the error paths too, so products set before a failure
    // still reach the caller.
    out.Products = ProductsIn;
    kelvara::Products& Products = out.Products;
    static constexpr std::array<const char*, 4> profiler_variables{"LU", "ED", "EU", "LD"};
    const Value& points = platform::runtime::getGlobal("INTEGRATION_POINTS");
    const double INTEGRATION_POINTS =
        points.isNumberLike() && points.numel() == 1 ? points.number(0) : NAN;
    level4::ProductGroup group(
        file, "K Values",
        {{"Integration Points", Value(platform::runtime::num2str(INTEGRATION_POINTS))}});
    const std::size_t nInstruments = product::instrumentCount(Instrument);
    for (std::size_t i = 0; i < nInstruments; ++i) {
        if (!platform::runtime::strcmpiText(
                platform::runtime::textOf(product::instrumentField(Instrument, "type", i)),
                "Profiler"))
            continue;
        const std::vector<std::string> vdataNames = product::vdataNames(Instrument, i);
        // The sensor types form the outer loop, so within a profiler new products are added in the
        // order LU, ED, EU, LD, however its tables are listed.
        for (const char* P : profiler_variables) {
            for (const std::string& V : vdataNames) {
                if (!prefixMatches(V, P)) continue;
                const std::vector<std::string> cell_string = strread(V, "_");
                // The piece before the first underscore names the table: "LU_downcast" is written
                // as "K_LU", while its products keep the full name.
                const std::string optical_sensor = cell_string.empty() ? V : cell_string[0];
                const Value& data = product::instrumentField(Instrument, V + "_data", i);
                const Value& depth = product::instrumentField(Instrument, V + "_depth", i);
                if (data.isEmpty()) continue;
                // The longer dimension is taken so that depths stored as a row or as a column
                // count alike.
                const double length =
                    static_cast<double>(depth.isEmpty() ? 0 : std::max(depth.rows(), depth.cols()));
                // Profiles shorter than one window are passed over silently. A NaN setting is not
                // caught here, since comparing with NaN is false, and falls through to the next
                // test.
                if (length < INTEGRATION_POINTS) continue;
                // Written as a negation so that NaN fails it as well as numbers below 1.
                if (!(INTEGRATION_POINTS >= 1)) {
                    printLine("ProfilerRegression: INTEGRATION_POINTS is " +
                              platform::runtime::num2str(INTEGRATION_POINTS) +
                              ", not a number of depth samples");
                    out.error = 1;
                    return out;
                }
                const LocalRegressionResult reg = localRegressionCalculation(data, depth);
                Products.set(V + "_K", reg.k_value);
                out.error = reg.error;
                // A failed fit does not end the loop; its NaN results are still stored as products
                // and passed on to the table.
                if (reg.error != 0)
                    printLine("ProfilerRegression: Regression failed for " + V +
                              ": its data and depths do not match; K and 0- are NaN");
                printLine("ProfilerRegression: Computing 0- for " + V + "_data_surf");
                const std::size_t m = reg.surf_value.cols();
                std::vector<double> first(m);
                // Takes row 0 of each column, which is the shallowest window not cut short at the
                // top: with 8 rows, column 2 starts at element 16. If there is no such window the
                // value is NaN.
                for (std::size_t j = 0; j < m; ++j)
                    first[j] = reg.surf_value.rows()
                                   ? reg.surf_value.number(j * reg.surf_value.rows())
                                   : NAN;
                Products.set(V + "_data_surf", Value::row(first));
                // The "wavelengths" in this name is what makes Products::withPrefix leave the
                // field out of its list of data fields.
                Products.set(V + "_data_surf_wavelengths",
                             product::instrumentField(Instrument, V + "_wavelengths", i));

                // Opening the vgroup sets the step's error afresh.
                if (!group.isOpen()) {
                    const bool opened = group.open();
                    out.error = opened ? 0 : 1;
                    if (!opened) return out;
                }
                const std::size_t nCols = reg.k_value.cols();
                // Cells, units and field names are parallel lists: position 0 is the depth and
                // position j + 1 is wavelength j. A change to one of them must be made in all
                // three.
                Value data_cells = Value::cell(1, nCols + 1);
                data_cells.setCell(0, Value::row(std::vector<double>(depth.numbers().begin(),
                                                                     depth.numbers().end())));
                for (std::size_t j = 0; j < nCols; ++j)
                    data_cells.setCell(j + 1, columnAsRow(reg.k_value, j));
                // Every entry starts as the unit of K; the depth's entry is then replaced.
                std::vector<std::string> units(nCols + 1, "/m");
                units[0] = "m";
                std::vector<std::string> fields = strread(
                    generatefields(product::instrumentField(Instrument, V + "_wavelengths", i))
                        .text(),
                    ",");
                fields.insert(fields.begin(), "Depth");
                const levelfile::TableSpec table =
                    level4::unitsTable("K_" + optical_sensor, fields, units);
                std::vector<Value> columns;
                for (std::size_t k = 0; k < table.fields.size(); ++k)
                    columns.push_back(data_cells.cellAt(k));
                // An incomplete write is only reported on the console; it leaves the error result
                // as it is and the loop goes on.
                if (!group.write(table, columns))
                    printLine("ProfilerRegression: Unable to write K_" + optical_sensor + " of " +
                              V + " in full");
            }
        }
    }
    group.close();
    return out;
}

}  // namespace

ProfilerRegressionResult profilerregression(const Value& Instrument,
                                            const kelvara::Products& Products, hdf4::File& file) {
    return run(Instrument, Products, file.id());
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

// Registers two names: the whole step, and its regression alone as a local function of that step.
void registerProfilerRegression() {
    platform::runtime::registerEntryPoint({
        "profilerregression",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 3, 3);
            // By name, the products arrive as a runtime record and the file as a plain number, so
            // both are converted before run() and the products are converted back afterwards.
            ProfilerRegressionResult r =
                run(args[0], kelvara::Products::fromValue(args[1]),
                    hdf4::idFromNumber<hdf4::FileId>(args[2].scalarValue()));
            // Results are told apart by position: the error comes first here, but last in the
            // local function below.
            return {Value(r.error), r.Products.toValue()};
        },
        3,
        2,
    });
    platform::runtime::registerLocalFunction(
        "profilerregression", {"localRegressionCalculation",
                               [](int, const Args& a) -> Results {
                                   platform::runtime::checkArgumentCount(a.size(), 2, 2);
                                   LocalRegressionResult r = localRegressionCalculation(a[0], a[1]);
                                   return {r.surf_value, r.k_value, Value(r.error)};
                               },
                               2, 3, "profilerregression/localRegressionCalculation"});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void profilerregression() {
    registerProfilerRegression();
}
}  // namespace entries

}  // namespace kelvara
