/*
 * Turns spectral irradiance into photosynthetically available radiation and writes one table for
 * the profiler and the reference. A first pass over the instruments handles the profiler's
 * downcast together with its surface spectrum, and a second handles the reference sensor. Both
 * passes share the time tags and depths, so what the second stores replaces what the first left.
 * The integration raises errors for spectra it cannot use, and a wrapper turns these into console
 * lines so that one bad sensor does not end the step. Columns are assembled only after both
 * passes, from whichever results exist.
 */
#include "kelvara/level4/photosyntheticradiation.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;
using product::valuesOf;

namespace {

struct LocalParResult {
    double error = 0;              // 1 when fewer than 3 channels lie in 399.5 to 700.4 nm
    std::vector<double> par_data;  // one PAR per row of the spectra
};

// PAR of every row of `optical_sensor_data` (one column per channel at `wavelengths`, nm):
// E * lambda integrated over 400 to 700 nm at 1 nm, in photons. Raises an error for spectra that
// cannot be integrated (channel counts that disagree, no rows, wavelengths out of order).
LocalParResult localParCalculation(const Value& optical_sensor_data, const Value& wavelengths) {
    // The product H * C is the divisor that turns energy times wavelength into a photon count. The
    // factor is the same for every row, so it is applied once to each finished integral.
    const double C = 300000000.0, H = 6.625e-34;
    const double factor = 1.6605778811026238e-29 / (H * C);
    LocalParResult r;
    const auto W = wavelengths.numbers();
    std::vector<double> wl;
    std::vector<std::size_t> col;
    // The limits take in the wavelengths that round to 400 through 700, matching the rounding
    // tests further down. `col` remembers each kept channel's column in the full spectrum, since
    // dropped channels shift the positions. A NaN wavelength fails both comparisons and is left
    // out.
    for (std::size_t k = 0; k < W.size(); ++k)
        if (W[k] >= 399.5 && W[k] <= 700.4) wl.push_back(W[k]), col.push_back(k);
    // This is reported through `error` and not raised, so the caller skips the sensor without a
    // console line.
    if (wl.size() < 3) {
        r.error = 1;
        return r;
    }
    const std::size_t rows = optical_sensor_data.rows();
    // The data are indexed column by column below, which is only valid when there is exactly one
    // column per entry of `wavelengths`, dropped channels included.
    if (optical_sensor_data.numel() != rows * W.size() || rows == 0)
        platform::runtime::dimensionMismatch();
    // The negated test also refuses two equal wavelengths, which would leave an interval of zero
    // width.
    for (std::size_t k = 1; k < wl.size(); ++k)
        if (!(wl[k] > wl[k - 1]))
            platform::runtime::error("kelvara:level4:wavelengths",
                                     "The channel wavelengths do not rise strictly.");
    // A missing end of the range is filled by repeating the nearest channel's irradiance. With a
    // first channel at 412 nm, a point at 400 nm is added that reads the 412 nm column but is
    // weighted by 400. A first channel at 400.4 rounds to 400, so nothing is added.
    if (std::round(wl.front()) != 400) wl.insert(wl.begin(), 400), col.insert(col.begin(), col[0]);
    if (std::round(wl.back()) != 700) wl.push_back(700), col.push_back(col.back());
    // Rounding inwards keeps the whole-nanometre limits inside the sampled range: channels from
    // 400.4 to 699.6 nm give 401 to 699.
    const double first = std::ceil(wl.front()), last = std::floor(wl.back());

    const auto d = optical_sensor_data.numbers();
    std::vector<double> y(wl.size());
    r.par_data.resize(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t k = 0; k < wl.size(); ++k) {
            // Values are stored column by column, so a channel's column number times `rows` finds
            // its first row.
            const double v = d[col[k] * rows + row] * wl[k];
            // One NaN would make the whole row's integral NaN, so it is replaced by a tiny
            // positive number and that channel adds practically nothing.
            y[k] = std::isnan(v) ? 1e-32 : v;
        }
        r.par_data[row] = product::gridIntegral(wl, y, first, last) * factor;
    }
    return r;
}

// localParCalculation with its failure turned into the caller's console line: nothing then.
bool parOf(const Value& data, const Value& wavelengths, const char* failure,
           std::vector<double>& par) {
    // `par` is assigned only on success, so a failed sensor leaves an earlier result in place. The
    // `failure` text is printed for raised errors only; too few channels returns false without a
    // line.
    try {
        LocalParResult r = localParCalculation(data, wavelengths);
        if (r.error != 0) return false;
        par = std::move(r.par_data);
        return true;
    } catch (const std::exception&) {
        printLine(failure);
        return false;
    }
}

void run(const Value& Instrument, const kelvara::Products& Products, hdf4::FileId file) {
    const std::vector<std::string> product_fields = Products.fieldNames();
    const std::size_t nInstruments = product::instrumentCount(Instrument);
    std::vector<double> PAR_datetag, PAR_timetag2, PAR_depth, PAR_downcast_depth;
    std::vector<double> ED_par_data, ES_par_data, par_data_above_surf;

    for (std::size_t i = 0; i < nInstruments; ++i) {
        for (const char* name : {"ED_downcast"}) {
            const std::string S = product::storedName(product::vdataNames(Instrument, i), name);
            if (S.empty()) continue;
            const std::vector<std::string> tokens = strread(name, "_");
            // "ED_downcast" gives the cast "_downcast", from which the names of the surface
            // products are built.
            const std::string cast = "_" + (tokens.size() > 1 ? tokens[1] : std::string());
            // The surface spectrum derived from the reference sensor is preferred, and the
            // profiler's own is the fallback. With neither, the cast is skipped before any tags or
            // depths are taken from it.
            std::string surface = product::storedName(product_fields, "ES" + cast + "_data_surf");
            if (surface.empty())
                surface = product::storedName(product_fields, "ED" + cast + "_data_surf");
            if (surface.empty()) continue;
            PAR_datetag = valuesOf(product::instrumentField(Instrument, S + "_datetag", i));
            PAR_timetag2 = valuesOf(product::instrumentField(Instrument, S + "_timetag2", i));
            PAR_depth = valuesOf(product::instrumentField(Instrument, S + "_depth", i));
            // Kept separately so that the reference pass can restore the profiler's depths.
            if (platform::runtime::strcmpiText(cast, "_downcast")) PAR_downcast_depth = PAR_depth;
            std::vector<double> profile, above;
            if (!parOf(product::instrumentField(Instrument, S + "_data", i),
                       product::instrumentField(Instrument, S + "_wavelengths", i),
                       "PhotosyntheticRadiation: Profiler PAR calculation failed. Check level 3a "
                       "processing parameters.",
                       profile))
                continue;
            // PAR(Z) stands only beside the surface PAR that its light level needs.
            if (!parOf(Products.field(surface), Products.field(surface + "_wavelengths"),
                       "PhotosyntheticRadiation: Profiler PAR(0+) calculation failed. Check level "
                       "3a processing parameters.",
                       above))
                continue;
            // Both results are stored together, after both calculations succeeded, so a filled
            // profile always has its surface value.
            ED_par_data = std::move(profile);
            par_data_above_surf = std::move(above);
        }
    }
    for (std::size_t i = 0; i < nInstruments; ++i) {
        for (const char* name : {"ES_downcast", "ES"}) {
            const std::string S = product::storedName(product::vdataNames(Instrument, i), name);
            if (S.empty()) continue;
            const std::vector<std::string> tokens = strread(name, "_");
            // Plain "ES" has a single part and gets an empty cast, which leaves the depths
            // untouched below.
            const std::string cast = tokens.size() == 2 ? "_" + tokens[1] : std::string();
            // These replace the profiler's tags, so the table carries the reference's time base
            // when both sensors are present.
            PAR_datetag = valuesOf(product::instrumentField(Instrument, S + "_datetag", i));
            PAR_timetag2 = valuesOf(product::instrumentField(Instrument, S + "_timetag2", i));
            if (!parOf(product::instrumentField(Instrument, S + "_data", i),
                       product::instrumentField(Instrument, S + "_wavelengths", i),
                       "PhotosyntheticRadiation: Reference PAR calculation failed. Check level 3a "
                       "processing parameters.",
                       ES_par_data))
                continue;
            // No depth is read for the reference; a downcast reference is listed against the
            // profiler's depths. If no profiler cast was found these are empty, and the Depth
            // column is left out.
            if (!cast.empty() && platform::runtime::strcmpiText(cast, "_downcast"))
                PAR_depth = PAR_downcast_depth;
        }
    }
    // Returning here means no table is written when neither pass produced a PAR.
    if (ED_par_data.empty() && ES_par_data.empty()) return;

    std::vector<product::Column> columns{{"Datetag", "None", PAR_datetag},
                                         {"Timetag2", "None", PAR_timetag2}};
    if (!PAR_depth.empty()) columns.push_back({"Depth", "m", PAR_depth});
    if (!ED_par_data.empty()) columns.push_back({"PAR(Z)", "uMol/m^2s", ED_par_data});
    if (!ES_par_data.empty()) columns.push_back({"PAR(0+)", "uMol/m^2s", ES_par_data});
    if (!ED_par_data.empty() && !par_data_above_surf.empty()) {
        std::vector<double> rel_light(ED_par_data.size());
        // Every depth is compared with the first surface row only: 150 at depth under 600 at the
        // surface gives 25 %. The check above keeps that first element valid.
        for (std::size_t k = 0; k < rel_light.size(); ++k)
            rel_light[k] = 100 * (ED_par_data[k] / par_data_above_surf[0]);
        columns.push_back({"LightLevel", "%", rel_light});
    }
    (void)product::writeTable(file, "Photosynthetically Available Radiation", "PAR", columns);
}

}  // namespace

void photosyntheticradiation(const Value& Instrument, const kelvara::Products& Products,
                             hdf4::File& file) {
    run(Instrument, Products, file.id());
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerPhotosyntheticRadiation() {
    platform::runtime::registerEntryPoint({
        "photosyntheticradiation",
        [](int, const Args& args) -> Results {
            // The count must be checked before the body indexes the three arguments.
            platform::runtime::checkArgumentCount(args.size(), 3, 3);
            // A record of any other class holds no product.
            run(args[0],
                args[1].isStruct() ? kelvara::Products::fromValue(args[1]) : kelvara::Products(),
                hdf4::idFromNumber<hdf4::FileId>(args[2].scalarValue()));
            return {};
        },
        3,
        0,
    });
    // Makes the integration callable by itself. Its errors reach the caller here, because this
    // path does not go through parOf.
    platform::runtime::registerLocalFunction(
        "photosyntheticradiation",
        {"localParCalculation",
         [](int, const Args& a) -> Results {
             platform::runtime::checkArgumentCount(a.size(), 2, 2);
             const LocalParResult r = localParCalculation(a[0], a[1]);
             // With fewer than three usable channels the first result is 1 and the second is an
             // empty value.
             return {Value(r.error), r.par_data.empty() ? Value() : Value::column(r.par_data)};
         },
         2, 2, "photosyntheticradiation/localParCalculation", 256});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void photosyntheticradiation() {
    registerPhotosyntheticRadiation();
}
}  // namespace entries

}  // namespace kelvara
