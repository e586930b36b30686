/*
 * Puts the channels of radiance and irradiance tables on common wavelengths and then averages
 * every table that is kept into bins. channelPlan comes first and records, per instrument, whether
 * it has radiance and which spans its irradiance measured. matchRadianceChannels then cuts
 * radiance tables to those spans and writes the surviving wavelengths back into the plan.
 * binTables comes last: it moves irradiance onto those wavelengths and hands each table to
 * averagedatamatrix. The plan is indexed by an instrument's position, so the instruments must keep
 * their order between the three calls. Wherever a table's channels change, its data, units and
 * fields are replaced together.
 */
#include "kelvara/level3a/binning_pass.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kelvara/level3a/averagedatamatrix.h"
#include "kelvara/level3a/wavelengthinterpolation.h"
#include "kelvara/levelfile/generatefields.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara::level3a {

namespace {

using platform::runtime::printLine;

// Going past this count only prints a line in binTables; the table is binned all the same.
constexpr std::size_t HDF4_MAX_FIELDS = 512;
// Tables with more channels than this are put on the wavelength grid.
constexpr std::size_t kResampleAbove = 14;

// An empty global reads as 0, so an empty WAVEL_INTERP leaves the wavelength interpolation off.
double globalNumber(const char* name) {
    const Value& v = platform::runtime::getGlobal(name);
    return v.isEmpty() ? 0.0 : v.number(0);
}

// The columns `keep` of a matrix, in that order.
Value selectColumns(const Value& data, const std::vector<std::size_t>& keep) {
    // An empty matrix comes back unchanged before any index is checked, so a table without samples
    // can still have its units and fields narrowed.
    if (data.isEmpty()) return data;
    const std::size_t rows = data.rows();
    const auto v = data.numbers();
    std::vector<double> out;
    out.reserve(rows * keep.size());
    for (std::size_t c : keep) {
        if (c >= data.cols()) platform::runtime::indexOutOfRange();
        // Values lie column after column, so column c fills the elements from c * rows up to, but
        // not including, (c + 1) * rows. With 100 rows, column 2 is elements 200 to 299.
        out.insert(out.end(), v.begin() + static_cast<long>(c * rows),
                   v.begin() + static_cast<long>((c + 1) * rows));
    }
    return Value::matrix(rows, keep.size(), std::move(out));
}

// Date, time and depth names of a list, then the channel names of `wavelengths`.
std::string rebuiltFields(const ExtractWavelengthsResult& names,
                          const std::vector<double>& wavelengths) {
    std::string fields = names.datetag + "," + names.timetag2;
    // The depth name is written only when the list had one. rebuiltUnits counts its leading units
    // by the same test, which keeps fields and units in step.
    if (!names.depth.empty()) fields += "," + names.depth;
    return fields + "," + generatefields(Value::row(wavelengths)).text();
}

// The unit of field k of a table, the last unit serving a list that is shorter, as the file
// writer reads it.
std::string unitOf(const std::vector<std::string>& units, std::size_t k) {
    // With three units, k = 5 reads the third one; an empty list gives an empty unit.
    return units.empty() ? std::string() : units[std::min(k, units.size() - 1)];
}

// The units of a table rebuilt on `to`: its date, time and depth units as read, then for each
// channel the unit of the nearest channel it had at `names`' wavelengths, so there is always one
// unit per field.
std::vector<std::string> rebuiltUnits(const std::vector<std::string>& units,
                                      const ExtractWavelengthsResult& names,
                                      const std::vector<double>& to) {
    // Date and time, plus depth when the table names it: the channel units start at this index.
    const std::size_t lead = names.depth.empty() ? 2 : 3;
    const std::vector<double>& from = names.waveLengths;
    std::vector<std::string> out;
    out.reserve(lead + to.size());
    for (std::size_t k = 0; k < lead; ++k) out.push_back(unitOf(units, k));
    for (const double w : to) {
        std::size_t nearest = 0;
        double gap = HUGE_VAL;
        // The comparison is strict, so of two equally near channels the first wins: for 450
        // between 400 and 500 the unit of 400 is taken. A NaN wavelength never compares as nearer
        // and is passed over; if nothing compares, the first channel's unit serves.
        for (std::size_t j = 0; j < from.size(); ++j)
            if (std::abs(from[j] - w) < gap) {
                gap = std::abs(from[j] - w);
                nearest = j;
            }
        out.push_back(unitOf(units, lead + nearest));
    }
    return out;
}

// Wavelengths as a console list: "400.00, 550.00".
std::string wavelengthList(const std::vector<double>& wavelengths) {
    std::string list;
    for (const double w : wavelengths)
        list += (list.empty() ? "" : ", ") + platform::runtime::num2str(w, "%.2f");
    return list;
}

std::string spanText(const WavelengthSpan& span) {
    return wavelengthList({span.shortest}) + " to " + wavelengthList({span.longest}) + " nm";
}

// The span of the wavelengths that are numbers, if any.
std::optional<WavelengthSpan> measuredSpan(const std::vector<double>& wavelengths) {
    std::optional<WavelengthSpan> span;
    for (const double w : wavelengths) {
        // A NaN taken as the first value would stay at both ends of the span, because no later
        // comparison with it is true.
        if (std::isnan(w)) continue;
        if (!span) span = WavelengthSpan{w, w};
        span->shortest = std::min(span->shortest, w);
        span->longest = std::max(span->longest, w);
    }
    return span;
}

// These heads alone decide whether an instrument counts as having radiance and which table may set
// the shared wavelengths. The cutting in matchRadianceChannels goes by the radiance_sensors list
// instead.
bool radianceHead(const std::string& name) {
    return inLabels(name, {"LU", "LS", "LT"});
}

// Rows `data` has, counted as the binning counts them.
std::size_t rowCount(const Table& t) {
    // A table without data is measured by its date tags, so it can still agree with its master
    // coordinate and go on to the binning, which then gives the reason for having no bin.
    return t.data.isEmpty() ? t.datetag.numel() : t.data.rows();
}

void leaveOut(const Instrument& instrument, Table& t, const std::string& why) {
    printLine("MasterLevel3a: " + instrument.vgroup_name + " " + t.vdata_name + " " + why +
              ", left out of the Level 3a file");
    // Only the data is cleared; tags, units and fields stay. The flag is what makes binTables pass
    // over the table.
    t.data = Value();
    t.leftOut = true;
}

// An irradiance table put on radiance wavelengths outside the span it measured holds NaN there,
// named in one line (the instrument's other irradiance reached them).
void reportUnreached(const Instrument& instrument, const Table& t,
                     const std::vector<double>& measured, const std::vector<double>& radiance) {
    const std::optional<WavelengthSpan> span = measuredSpan(measured);
    if (!span) return;
    std::vector<double> outside;
    for (const double w : radiance)
        if (!span->holds(w)) outside.push_back(w);
    if (outside.empty()) return;
    printLine("MasterLevel3a: " + instrument.vgroup_name + " " + t.vdata_name +
              " reaches no radiance channel at " + wavelengthList(outside) + " nm, outside its " +
              spanText(*span) + "; NaN there");
}

// Puts the irradiance of an instrument without radiance of its own on the radiance channels
// inside the span it measured, never beyond it: the others are named in one line and the table
// leaves them out, so no product pairs them. On the radiance's own channels it is kept as
// recorded, and so it is, with the line, when it spans none of them.
void matchReference(const Instrument& instrument, Table& t, const std::vector<double>& radiance) {
    const ExtractWavelengthsResult names = localExtractWavelengths(t.fields);
    // The lists must be equal in value and order. Irradiance already on the radiance channels then
    // skips the spline and keeps its recorded numbers.
    if (names.waveLengths.empty() || names.waveLengths == radiance) return;
    const std::optional<WavelengthSpan> span = measuredSpan(names.waveLengths);
    std::vector<double> inside, outside;
    // Without a span every channel counts as outside. For a span of 400 to 700 and radiance at
    // 380, 412 and 720, only 412 goes inside, and 380 and 720 are named in the line.
    for (const double w : radiance) (span && span->holds(w) ? inside : outside).push_back(w);
    const std::string measured = span ? spanText(*span) : std::string("no wavelength");
    if (!outside.empty())
        printLine("MasterLevel3a: " + instrument.vgroup_name + " " + t.vdata_name +
                  " reaches no radiance channel at " + wavelengthList(outside) +
                  " nm, outside its " + measured +
                  (inside.empty() ? "; kept on its own channels" : "; left out"));
    // Nothing in the table has been touched yet, so it keeps its own channels, units and fields.
    if (inside.empty()) return;
    t.data = matchToRadiance(t.data, names.waveLengths, inside);
    t.units = rebuiltUnits(t.units, names, inside);
    t.fields = rebuiltFields(names, inside);
}

}  // namespace

ChannelPlan channelPlan(const std::vector<Instrument>& instruments) {
    ChannelPlan plan;
    bool any = false;
    for (const Instrument& instrument : instruments) {
        bool radiance = false;
        std::vector<WavelengthSpan> spans;
        for (const Table& t : instrument.tables) {
            if (radianceHead(t.vdata_name)) radiance = true;
            if (!inLabels(t.vdata_name, irradiance_sensors)) continue;
            // Each irradiance table adds its own span; they are not merged, so a gap between two
            // of them stays a gap. A table with no numeric wavelength adds none.
            if (const auto span = measuredSpan(localExtractWavelengths(t.fields).waveLengths))
                spans.push_back(*span);
        }
        plan.radiance_found.push_back(radiance);
        plan.irradiance_spans.push_back(std::move(spans));
        // An empty place for each instrument, so that matchRadianceChannels can assign by index.
        plan.rad_wavelengths.emplace_back();
        any = any || radiance;
    }
    printLine(any ? "MasterLevel3a: Radiance sensors detected, wavelength matchups will be "
                    "performed"
                  : "MasterLevel3a: No radiance sensors detected, no wavelength matchups");
    return plan;
}

void matchRadianceChannels(std::vector<Instrument>& instruments, ChannelPlan& plan) {
    // Kept across all instruments, so an LU table anywhere takes precedence over the other
    // radiance heads for the shared wavelengths.
    bool luMet = false;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const std::vector<WavelengthSpan>& spans = plan.irradiance_spans[i];
        // Without irradiance to match there is nothing to pair a radiance channel with.
        const bool matched = plan.radiance_found[i] && !spans.empty();
        for (Table& t : instruments[i].tables) {
            if (!inLabels(t.vdata_name, radiance_sensors)) continue;
            const ExtractWavelengthsResult names = localExtractWavelengths(t.fields);
            if (names.waveLengths.empty()) continue;
            std::vector<std::size_t> keep;
            std::vector<double> kept, dropped;
            for (std::size_t c = 0; c < names.waveLengths.size(); ++c) {
                const double w = names.waveLengths[c];
                // A channel needs to lie in just one of the spans. With 400 to 500 and 600 to 700,
                // a channel at 650 is kept and one at 550 is dropped. An instrument that is not
                // matched keeps them all.
                if (!matched || std::any_of(spans.begin(), spans.end(),
                                            [w](const WavelengthSpan& s) { return s.holds(w); })) {
                    keep.push_back(c);
                    kept.push_back(w);
                } else {
                    dropped.push_back(w);
                }
            }
            if (!dropped.empty()) {
                std::string reach;
                for (const WavelengthSpan& s : spans)
                    reach += (reach.empty() ? "" : " and ") + spanText(s);
                if (kept.empty()) {
                    leaveOut(instruments[i], t, "has no channel inside its irradiance's " + reach);
                    // Skipping the rest keeps an emptied table from replacing wavelengths that
                    // another table has put in the plan.
                    continue;
                }
                printLine("MasterLevel3a: " + instruments[i].vgroup_name + " " + t.vdata_name +
                          " channels at " + wavelengthList(dropped) +
                          " nm left out, outside its irradiance's " + reach);
                t.data = selectColumns(t.data, keep);
                t.units = rebuiltUnits(t.units, names, kept);
                t.fields = rebuiltFields(names, kept);
            }
            if (radianceHead(t.vdata_name)) {
                const bool lu = inLabels(t.vdata_name, {"LU"});
                // An LU table always replaces the list, another head only while no LU has been
                // met. In the order LS, LU, LT the LU channels remain; of two LU tables the later
                // one counts.
                if (lu || !luMet) plan.shared_wavelengths = kept;
                luMet = luMet || lu;
            }
            // The last table kept for an instrument sets its list. The move empties `kept`, so
            // this must follow the copy into the shared wavelengths.
            plan.rad_wavelengths[i] = std::move(kept);
        }
    }
}

Value matchToRadiance(const Value& irradiance_data,
                      const std::vector<double>& irradiance_wavelengths,
                      const std::vector<double>& radiance_wavelengths) {
    const std::size_t rows = irradiance_data.isEmpty() ? 0 : irradiance_data.rows();
    const std::size_t nc = irradiance_wavelengths.size(), nr = radiance_wavelengths.size();
    // The columns must be the channels alone, one per wavelength, since column c is read as the
    // value at wavelength c.
    if (rows > 0 && irradiance_data.cols() != nc)
        platform::runtime::dimensionMismatch(platform::runtime::Mismatch::assignment);
    const auto in = irradiance_data.numbers();
    std::vector<double> out(rows * nr, NAN), row(nc);
    for (std::size_t r = 0; r < rows; ++r) {
        // Gathers one sample across the channels; neighbouring channels of a sample lie `rows`
        // elements apart.
        for (std::size_t c = 0; c < nc; ++c) row[c] = in[c * rows + r];
        std::vector<double> y(nr, NAN);
        if (nc >= 2) {
            y = platform::runtime::interp1(irradiance_wavelengths, row, radiance_wavelengths,
                                           "spline", false);
        } else if (nc == 1) {
            // One wavelength gives a value only where a radiance channel sits on it.
            for (std::size_t k = 0; k < nr; ++k)
                if (radiance_wavelengths[k] == irradiance_wavelengths[0]) y[k] = row[0];
        }
        for (std::size_t k = 0; k < nr; ++k) out[k * rows + r] = y[k];
    }
    return Value::matrix(rows, nr, std::move(out));
}

void binTables(std::vector<Instrument>& instruments, const ChannelPlan& plan,
               const MasterCoordinates& master) {
    const double wavel_interp = globalNumber("WAVEL_INTERP");
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        Instrument& instrument = instruments[i];
        for (Table& t : instrument.tables) {
            if (t.leftOut) continue;
            // Down-casts lie on the depth grid, every other table on the time base.
            const bool downcast = t.vdata_name.find("downcast") != std::string::npos;
            if (!downcast && master.binType != "Time") {
                leaveOut(instrument, t, "is on the time base, not on the depth grid");
                continue;
            }
            const Value& master_coord =
                downcast ? master.master_depth_downcast : master.master_time;
            if (master_coord.isEmpty()) {
                leaveOut(instrument, t, "is a down-cast without a depth grid");
                continue;
            }
            // averagedatamatrix looks for bin centres in the master coordinate but bounds the
            // windows by the rows of the data, so both must count the same rows.
            if (master_coord.numel() != rowCount(t)) {
                leaveOut(instrument, t,
                         "has " + std::to_string(rowCount(t)) + " rows, its master coordinate " +
                             std::to_string(master_coord.numel()));
                continue;
            }

            const std::vector<double>& radiance = plan.rad_wavelengths[i];
            // An instrument whose radiance list came out empty meets neither this condition nor
            // the next, and its irradiance stays on its own channels.
            if (inLabels(t.vdata_name, irradiance_sensors) && plan.radiance_found[i] &&
                !radiance.empty()) {
                // Read before the fields are rewritten: the spline, the units and the report all
                // need the wavelengths as measured.
                const ExtractWavelengthsResult names = localExtractWavelengths(t.fields);
                if (!names.waveLengths.empty()) {
                    t.data = matchToRadiance(t.data, names.waveLengths, radiance);
                    t.units = rebuiltUnits(t.units, names, radiance);
                    t.fields = rebuiltFields(names, radiance);
                    reportUnreached(instrument, t, names.waveLengths, radiance);
                }
            } else if (inLabels(t.vdata_name, irradiance_sensors) && !plan.radiance_found[i] &&
                       !plan.shared_wavelengths.empty()) {
                matchReference(instrument, t, plan.shared_wavelengths);
            }

            double log_transform = 0;
            if (inLabels(t.vdata_name, optical_variables)) {
                // Selects the geometric mean of the positive values: 1 and 100 average to 10, not
                // 50.5, and values of 0 or less are left out.
                log_transform = 1;
                if (!t.data.isEmpty() && t.data.cols() > kResampleAbove && wavel_interp != 0) {
                    WavelengthinterpolationResult r = wavelengthinterpolation(t.data, t.fields);
                    // Taken while the fields still name the measured channels, from which the
                    // interpolated ones draw their units.
                    const ExtractWavelengthsResult measured = localExtractWavelengths(t.fields);
                    t.data = std::move(r.interpolatedData);
                    t.fields = std::move(r.interpolatedWavelengths);
                    t.units = rebuiltUnits(t.units, measured,
                                           localExtractWavelengths(t.fields).waveLengths);
                    // Names are one more than the commas: "a,b,c" has two commas and three names.
                    const std::size_t names = 1 + static_cast<std::size_t>(std::count(
                                                      t.fields.begin(), t.fields.end(), ','));
                    if (names > HDF4_MAX_FIELDS)
                        printLine("MasterLevel3a: " + t.vdata_name +
                                  " interpolated wavelength fields exceeded HDF4 maximum fields");
                }
            }
            // The binned row then carries the master coordinate as its third cell, matching a
            // field list of date, time, depth and channels. The search ignores case.
            const double include_depth =
                platform::runtime::upper(t.fields).find("DEPTH") != std::string::npos ? 1 : 0;
            AveragedatamatrixResult r =
                averagedatamatrix(t.data, t.datetag, t.timetag2, master_coord, master.binType,
                                  log_transform, include_depth);
            // The error alone is not enough: a bin width that is no whole multiple of the depth
            // resolution returns an empty result with error 0.
            const bool none = r.error != 0 || !r.dataCells.isCell() || r.dataCells.isEmpty();
            // From here the data is a cell row of tags and bin averages, no longer a matrix, so a
            // table can go through this pass only once.
            t.data = none ? Value() : std::move(r.dataCells);
            if (none) t.noBin = r.noBin.empty() ? "no bin was formed" : r.noBin;
        }
    }
}

}  // namespace kelvara::level3a
