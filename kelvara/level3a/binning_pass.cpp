#include "kelvara/level3a/binning_pass.h"

#include <algorithm>
#include <cmath>

#include "kelvara/levelfile/generatefields.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara::level3a {

namespace {

using platform::runtime::printLine;

constexpr std::size_t kMaxChannels = 255;
constexpr std::size_t HDF4_MAX_FIELDS = 512;
// Tables with more channels than this are put on the wavelength grid.
constexpr std::size_t kResampleAbove = 14;

platform::runtime::Results callEntry(const std::string& name, int nargout,
                                     const platform::runtime::Args& args) {
    const platform::runtime::EntryPoint* ep = platform::runtime::findEntryPoint(name);
    if (!ep) platform::runtime::undefinedError(name);
    return platform::runtime::callChecked(*ep, nargout, args);
}

double globalNumber(const char* name) {
    const Value& v = platform::runtime::getGlobal(name);
    return v.isEmpty() ? 0.0 : v.number(0);
}

// The first n columns of a matrix.
Value firstColumns(const Value& data, std::size_t n) {
    if (data.isEmpty() || data.cols() <= n) return data;
    const auto v = data.numbers();
    return Value::matrix(data.rows(), n,
                         std::vector<double>(v.begin(), v.begin() + data.rows() * n));
}

// Date, time and depth names of a list, then the channel names of `wavelengths`.
std::string rebuiltFields(const ExtractWavelengthsResult& names,
                          const std::vector<double>& wavelengths) {
    std::string fields = names.datetag + "," + names.timetag2;
    if (!names.depth.empty()) fields += "," + names.depth;
    return fields + "," + generatefields(Value::row(wavelengths)).text();
}

bool radianceHead(const std::string& name) {
    return inLabels(name, {"LU", "LS", "LT"});
}

// Rows `data` has, counted as the binning counts them.
std::size_t rowCount(const Table& t) {
    return t.data.isEmpty() ? t.datetag.numel() : t.data.rows();
}

void leaveOut(const Instrument& instrument, Table& t, const std::string& why) {
    printLine("MasterLevel3a: " + instrument.vgroup_name + " " + t.vdata_name + " " + why +
              ", left out of the Level 3a file");
    t.data = Value();
}

}  // namespace

ChannelPlan channelCount(const std::vector<Instrument>& instruments) {
    ChannelPlan plan;
    bool any = false;
    for (const Instrument& instrument : instruments) {
        std::size_t count = kMaxChannels;
        bool radiance = false;
        for (const Table& t : instrument.tables) {
            if (radianceHead(t.vdata_name)) radiance = true;
            if (!inLabels(t.vdata_name, optical_variables)) continue;
            const std::size_t n = localExtractWavelengths(t.fields).waveLengths.size();
            if (n > 0) count = std::min(count, n);
        }
        plan.min_wavelength.push_back(count);
        plan.radiance_found.push_back(radiance);
        plan.rad_wavelengths.emplace_back();
        any = any || radiance;
    }
    printLine(any ? "MasterLevel3a: Radiance sensors detected, wavelength matchups will be "
                    "performed"
                  : "MasterLevel3a: No radiance sensors detected, no wavelength matchups");
    return plan;
}

void truncateRadiance(std::vector<Instrument>& instruments, ChannelPlan& plan) {
    for (std::size_t i = 0; i < instruments.size(); ++i)
        for (Table& t : instruments[i].tables) {
            if (!inLabels(t.vdata_name, radiance_sensors)) continue;
            const ExtractWavelengthsResult names = localExtractWavelengths(t.fields);
            std::vector<double> wavelengths = names.waveLengths;
            if (wavelengths.empty()) continue;
            wavelengths.resize(std::min(wavelengths.size(), plan.min_wavelength[i]));
            t.data = firstColumns(t.data, wavelengths.size());
            t.fields = rebuiltFields(names, wavelengths);
            plan.rad_wavelengths[i] = std::move(wavelengths);
        }
}

Value matchToRadiance(const Value& irradiance_data,
                      const std::vector<double>& irradiance_wavelengths,
                      const std::vector<double>& radiance_wavelengths) {
    const std::size_t rows = irradiance_data.isEmpty() ? 0 : irradiance_data.rows();
    const std::size_t nc = irradiance_wavelengths.size(), nr = radiance_wavelengths.size();
    if (rows > 0 && irradiance_data.cols() != nc)
        platform::runtime::dimensionMismatch(platform::runtime::Mismatch::assignment);
    const auto in = irradiance_data.numbers();
    std::vector<double> out(rows * nr, NAN), row(nc);
    for (std::size_t r = 0; r < rows; ++r) {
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
            if (master_coord.numel() != rowCount(t)) {
                leaveOut(instrument, t,
                         "has " + std::to_string(rowCount(t)) + " rows, its master coordinate " +
                             std::to_string(master_coord.numel()));
                continue;
            }

            if (inLabels(t.vdata_name, irradiance_sensors)) {
                const ExtractWavelengthsResult names = localExtractWavelengths(t.fields);
                std::vector<double> wavelengths = names.waveLengths;
                if (plan.radiance_found[i] && !plan.rad_wavelengths[i].empty()) {
                    t.data = matchToRadiance(t.data, wavelengths, plan.rad_wavelengths[i]);
                    wavelengths = plan.rad_wavelengths[i];
                } else if (!wavelengths.empty()) {
                    wavelengths.resize(std::min(wavelengths.size(), plan.min_wavelength[i]));
                    t.data = firstColumns(t.data, wavelengths.size());
                }
                if (!wavelengths.empty()) t.fields = rebuiltFields(names, wavelengths);
            }

            double log_transform = 0;
            if (inLabels(t.vdata_name, optical_variables)) {
                log_transform = 1;
                if (!t.data.isEmpty() && t.data.cols() > kResampleAbove && wavel_interp != 0) {
                    const platform::runtime::Results r =
                        callEntry("wavelengthinterpolation", 2, {t.data, Value(t.fields)});
                    t.data = r.at(0);
                    t.fields = r.at(1).text();
                    const std::size_t names = 1 + static_cast<std::size_t>(std::count(
                                                      t.fields.begin(), t.fields.end(), ','));
                    if (names > HDF4_MAX_FIELDS)
                        printLine("MasterLevel3a: " + t.vdata_name +
                                  " interpolated wavelength fields exceeded HDF4 maximum fields");
                }
            }
            const double include_depth =
                platform::runtime::upper(t.fields).find("DEPTH") != std::string::npos ? 1 : 0;
            const platform::runtime::Results r =
                callEntry("averagedatamatrix", 2,
                          {t.data, t.datetag, t.timetag2, master_coord, Value(master.binType),
                           Value(log_transform), Value(include_depth)});
            const bool failed = r.size() > 1 && !r[1].isEmpty() && r[1].number(0) != 0;
            t.data = failed ? Value() : r.at(0);
        }
    }
}

}  // namespace kelvara::level3a
