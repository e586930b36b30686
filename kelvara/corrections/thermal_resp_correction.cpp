/*
 * Scales hyperspectral sensor data for the difference between the spectrometer temperature of each
 * frame and that at calibration. For each requested kind and each instrument holding it, the entry
 * function reads the SPECTEMP record, finds the CALTEMP and THERMAL_RESP lines of the sensor's
 * calibration file and multiplies every labelled channel by a factor per frame. The channel's
 * wavelength, taken from its label, selects the coefficient through a polynomial. Results go into
 * a working copy of the set, and each sensor found ends as applied or skipped unless an error
 * stops the run.
 */
#include "thermal_resp_correction.h"

#include <optional>
#include <string>
#include <vector>

#include "check_sensorhead_attributes.h"
#include "kelvara/calfiles/read_calfile.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "kelvara/levelfile/look_fc.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

// Marker for an invalid temperature, compared exactly; a single frame holding it rules out the
// whole sensor.
constexpr double INVALID_SPEC_TEMP = 99;
constexpr const char* kWho = "thermal_resp_correction";

// What one calibration file supplies: the two fixed temperatures of the factor and the polynomial
// coefficients, lowest power first.
struct ThermalCalibration {
    double tcal = 0;
    std::vector<double> calcoefV;
    double tref = 0;
};

// Positions of the "CALTEMP" and "THERMAL_RESP" lines in the file's first section; the first of
// each when a file repeats one.
struct CalLines {
    // Empty when the line was not found. The caller must check both before calling calibration,
    // which dereferences them unchecked.
    std::optional<std::size_t> caltemp, thermal;
};

// A file with no section is an error, but a missing line only leaves its position empty so that
// the caller can skip the sensor.
CalLines findLines(const CalTables& cal) {
    CalLines l;
    if (cal.SensorC.isEmpty())
        platform::runtime::error("kelvara:corrections:thermalResp",
                                 std::string(kWho) + ": the calibration file has no section");
    const Value& names = cal.SensorC.cellAt(0);
    for (std::size_t n = 0; n < names.numel(); ++n) {
        const std::string name = platform::runtime::textOf(names.cellAt(n));
        // The test for an empty position makes the first match win; names are compared ignoring
        // case.
        if (!l.caltemp && platform::runtime::strcmpiText(name, "CALTEMP")) l.caltemp = n;
        if (!l.thermal && platform::runtime::strcmpiText(name, "THERMAL_RESP")) l.thermal = n;
    }
    return l;
}

ThermalCalibration calibration(const CalTables& cal, const CalLines& l) {
    ThermalCalibration t;
    // The calibration temperature is the text in the line's identifier column, not one of its
    // coefficients.
    t.tcal = hyperspectral::numberIn(kWho, cal.ExtC.cellAt(0).cellAt(*l.caltemp));
    const Value& line = cal.CalcoefC.cellAt(0).cellAt(*l.thermal).cellAt(0);
    // One value for the reference temperature and at least one for the polynomial;
    // thermalCoefficient reads the last coefficient and needs a non-empty vector.
    if (line.numel() < 2)
        platform::runtime::error("kelvara:corrections:thermalResp",
                                 std::string(kWho) + ": THERMAL_RESP has no coefficient line");
    const auto v = line.numbers();
    // The last value is the reference temperature and the rest is the polynomial: a line of 0.1,
    // 0.002, 20 gives coefficients 0.1 and 0.002 with tref 20.
    t.calcoefV.assign(v.begin(), v.end() - 1);
    t.tref = v.back();
    return t;
}

// The thermal coefficient at wavelength lambda, highest power first (Horner).
double thermalCoefficient(const std::vector<double>& calcoefV, double lambda) {
    // With coefficients 1, 2, 3 and lambda 10 this starts at 3, then gives 3 * 10 + 2 = 32 and 32
    // * 10 + 1 = 321.
    double y = calcoefV.back();
    // Testing before the decrement lets the unsigned index reach 0 and stop there; a single
    // coefficient skips the loop and is returned as a constant.
    for (std::size_t n = calcoefV.size() - 1; n-- > 0;) y = lambda * y + calcoefV[n];
    return y;
}

}  // namespace

// Works on a copy, so an error midway leaves the caller's set unchanged.
HyperspectralCorrectionResult thermal_resp_correction(const Value& instrTypeIndex,
                                                      const Value& parnameC,
                                                      const InstrumentSet& instruments) {
    // The set as the correction leaves it, handed back in list form with what was done.
    InstrumentSet corrected = instruments;
    HyperspectralCorrectionResult r;
    // Moves the working set and the result out, so it may run only once, in a return statement.
    const auto done = [&] {
        std::move(corrected).handTo(r);
        return std::move(r);
    };
    const Value lgt_ind = check_sensorhead_attributes(instrTypeIndex, instruments,
                                                      {Value("FRAMETYPE"), Value("SHUTTERLIGHT")});
    // Without a matching instrument the set goes back unchanged, with nothing applied or skipped.
    if (lgt_ind.isEmpty()) return done();
    for (std::size_t p = 0; p < parnameC.numel(); ++p) {
        const std::string sensorType = parnameC.cellAt(p).text();
        const ExtractSensorDatResult optic = corrected.sensor(lgt_ind, sensorType);
        if (optic.status == -1) continue;
        // Every instrument holding the kind is corrected with its own temperatures.
        for (std::size_t n = 0; n < optic.instrindV.numel(); ++n) {
            const auto instrIndex = static_cast<std::size_t>(optic.instrindV.number(n));
            const InstrumentSensor which{instrIndex, sensorType};
            const auto skip = [&](const std::string& why) {
                printLine(std::string(kWho) + ": WARNING: " + sensorType + " of instrument " +
                          std::to_string(instrIndex) +
                          " is not corrected for thermal responsivity: " + why);
                r.skipped.push_back(which);
            };
            const ExtractSensorDatResult spectemp =
                corrected.sensor(Value(static_cast<double>(instrIndex)), "SPECTEMP");
            if (spectemp.status == -1) {
                skip("no SPECTEMP sensor");
                continue;
            }
            // One temperature per frame, from the first channel of the instrument's SPECTEMP
            // sensor.
            const Value T = spectemp.datC.cellAt(0).cellAt(0);
            bool invalid = false;
            for (std::size_t k = 0; k < T.numel() && !invalid; ++k)
                invalid = T.number(k) == INVALID_SPEC_TEMP;
            // Recorded directly rather than through skip, because this case prints its own two
            // lines.
            if (invalid) {
                printLine("Invalid spectrometer temperature value (+99.0) found.");
                printLine("Correction for thermal responsivity can not be performed: " +
                          sensorType);
                r.skipped.push_back(which);
                continue;
            }
            // One label per channel, each read below as the wavelength at which the polynomial is
            // evaluated.
            const Value labels = look_fc(optic.extC.cellAt(n), {Value(",")}).out_cell;
            const std::optional<std::string> calfile =
                hyperspectral::sensorCalFile(sensorType, instruments, instrIndex);
            if (!calfile) {
                skip("no sensor table entry");
                continue;
            }
            const CalTables cal = read_calfile(
                platform::runtime::textOf(platform::runtime::getGlobal("INSTRUMENT_PATH")),
                *calfile);
            const CalLines lines = findLines(cal);
            // Must come before calibration, which needs both positions.
            if (!lines.caltemp || !lines.thermal) {
                skip("no CALTEMP or THERMAL_RESP line in " + *calfile);
                continue;
            }
            printLine("correcting for thermal responsivity: " + sensorType);
            const ThermalCalibration t = calibration(cal, lines);

            Value channels = optic.datC.cellAt(n);
            const std::size_t L = labels.numel();
            // Only labelled channels are corrected. Fewer channels than labels is an error, while
            // surplus channels keep their values.
            if (channels.numel() < L) platform::runtime::indexOutOfRange();
            for (std::size_t j = 0; j < L; ++j) {
                // Depends on the wavelength alone, so it is worked out once per channel and reused
                // for all its frames.
                const double c =
                    thermalCoefficient(t.calcoefV, hyperspectral::numberIn(kWho, labels.cellAt(j)));
                Value x = channels.cellAt(j);
                // Each frame needs its own temperature; surplus temperatures are ignored.
                if (x.numel() > T.numel()) platform::runtime::indexOutOfRange();
                const auto out = x.mutableNumbers();
                for (std::size_t m = 0; m < out.size(); ++m) {
                    // With tcal 25, tref 20, T 30 and c 0.01 the shares are 0.05 and 0.1, so the
                    // value is multiplied by 1.05 / 1.1, about 0.955. A frame at the calibration
                    // temperature gets a factor of 1.
                    const double dcal = t.tcal - t.tref;
                    const double dT = T.number(m) - t.tref;
                    const double pcal = dcal * c;
                    const double pT = dT * c;
                    out[m] = out[m] * ((1 + pcal) / (1 + pT));
                }
                channels.setCell(j, std::move(x));
            }
            // Written back once all channels are done, to the instrument and sensor position the
            // data was found at.
            hyperspectral::putChannels(corrected, instrIndex,
                                       static_cast<std::size_t>(optic.sensindV.number(n)),
                                       std::move(channels));
            r.applied.push_back(which);
        }
    }
    return done();
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

// Takes seven arguments, the last five being the instrument lists, and returns three lists; which
// sensors were applied or skipped does not reach by-name callers.
void registerThermalRespCorrection() {
    platform::runtime::registerEntryPoint({
        "thermal_resp_correction",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 7, 7);
            HyperspectralCorrectionResult r =
                thermal_resp_correction(args[0], args[1],
                                        InstrumentSet::fromLists({.SensorC = args[2],
                                                                  .ExtC = args[3],
                                                                  .DatC = args[4],
                                                                  .ASensorC = args[5],
                                                                  .ADatC = args[6]}));
            return {r.SensorC, r.ExtC, r.DatC};
        },
        7,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void thermal_resp_correction() {
    registerThermalRespCorrection();
}
}  // namespace entries

}  // namespace kelvara
