/*
 * Corrects hyperspectral sensors by undoing their calibration, multiplying each frame's counts by
 * a block of a 255 by 255 matrix and applying the same calibration again. The entry function walks
 * the requested sensor kinds and the instruments holding them, gathers integration times,
 * calibration file name and channels, and hands one sensor at a time to correctSensor. Changes go
 * into a working copy of the instrument set, and each sensor of 15 or more channels is noted as
 * applied or skipped. An unmet requirement in a calibration file or matrix raises an error that
 * ends the whole run, while a missing sensor or matrix only skips that sensor.
 */
#include "stray_light_correction.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "check_sensorhead_attributes.h"
#include "kelvara/calfiles/read_calfile.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "kelvara/levelfile/look_fc.h"
#include "platform/linalg/zlinalg.h"
#include "platform/runtime/builtins_files.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "platform/runtime/table_file.h"

namespace kelvara {

using platform::runtime::print;
using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

// Sensors with fewer channels than this count as not hyperspectral: they pass through unchanged
// and appear in neither the applied nor the skipped list.
constexpr std::size_t kMinChannels = 15;
// Both dimensions of the matrix file, its leading dimension in the product and the upper limit of
// a pixel range; these uses must agree.
constexpr std::size_t kPixels = 255;
// Wavelength that maps to pixel offset 0 in pixelRange.
constexpr double ARRAY_START_WLEN = 305;
constexpr double kNmPerPixel = 3.3;
constexpr const char* kWho = "stray_light_correction";

// Does not return, so callers use it as a guard and read the checked data straight after it.
[[noreturn]] void fail(const std::string& message) {
    platform::runtime::error("kelvara:corrections:strayLight", std::string(kWho) + ": " + message);
}

// Parallel vectors with one entry per channel, in the order of the calibration lines; index k here
// belongs to channel k of the sensor.
struct Coefficients {
    std::vector<double> a1, Im, CInt;
};

// a1, Im and CInt of the first `channels` calibration lines of the kind (fit type "NONE" lines
// have no channel in the data).
Coefficients channelCoefficients(const CalTables& cal, const std::string& kind,
                                 std::size_t channels) {
    Coefficients c;
    // Cell 0 of each table is the file's first section, the only one read here; names, fits and
    // coefs share one line index.
    if (cal.SensorC.isEmpty()) fail("the calibration file has no instrument section");
    const Value& names = cal.SensorC.cellAt(0);
    const Value& fits = cal.PolytypeC.cellAt(0);
    const Value& coefs = cal.CalcoefC.cellAt(0);
    // Stops once every channel has its line, so surplus lines of the same kind are ignored.
    for (std::size_t n = 0; n < names.numel() && c.a1.size() < channels; ++n) {
        // The kind must match in exact case, whereas the fit type below is compared ignoring case.
        if (!names.cellAt(n).isChar() || names.cellAt(n).text() != kind) continue;
        if (platform::runtime::strcmpiText(fits.cellAt(n).text(), "NONE")) continue;
        const Value& set = coefs.cellAt(n).cellAt(0);
        // Indices count from 0 and the last one read is 3, hence at least four values; the first
        // value of the line is not used.
        if (set.numel() < 4)
            fail("a calibration line of " + kind + " has fewer than 4 coefficients");
        c.a1.push_back(set.number(1));
        c.Im.push_back(set.number(2));
        c.CInt.push_back(set.number(3));
    }
    // Guarantees exactly one entry per channel, which the loops in correctSensor rely on when they
    // index up to N.
    if (c.a1.size() < channels) fail("fewer calibration lines of " + kind + " than channels");
    return c;
}

// The matrix file of that name in the installation's "correction" folder, as it exists there
// (found ignoring case); nothing when it does not, an empty path when it is there but cannot be
// read (named on the console).
std::optional<std::string> matrixFile(const std::string& name) {
    // A rejected name counts as not found, so a sensor's own matrix name that fails here leads to
    // the generic matrix.
    if (!platform::runtime::isPlainName(name)) return {};
    const std::filesystem::path path = std::filesystem::path(platform::runtime::textOf(
                                           platform::runtime::getGlobal("INSTALL_PATH"))) /
                                       "correction" / name;
    const std::string found = platform::runtime::resolvePathCaseInsensitive(path.string());
    // Set by unreadableTable to tell an absent file from one that exists but cannot be read. It is
    // tested before the reason text because the two cases return different results.
    bool missing = false;
    const std::string why = platform::runtime::unreadableTable(found, missing);
    if (missing) return {};
    if (!why.empty()) {
        // Not the generic matrix in its place: the sensor goes uncorrected, and the run says so.
        printLine(std::string(kWho) + ": cannot read " + found + ": " + why);
        platform::runtime::noteRefusedTable(name);
        return std::string();
    }
    return found;
}

// Returns the matrix as one flat column-major array, element (row, col) from 0 at row + col * 255.
// correctSensor's block offset depends on this layout and on the exact size checked here.
std::vector<double> loadMatrix(const std::string& path) {
    const platform::runtime::MatVariables vars = platform::runtime::matLoad(path, {"Correction"});
    const Value* m = platform::runtime::findVariable(vars, "Correction");
    if (!m || !m->isDouble() || m->rows() != kPixels || m->cols() != kPixels ||
        m->dims().size() != 2)
        fail(path + " holds no 255 by 255 matrix \"Correction\"");
    const auto d = m->numbers();
    return {d.begin(), d.end()};
}

// Corrects one sensor's channels in place; false when no matrix file exists.
bool correctSensor(const std::string& kind, const std::string& serialNum,
                   const std::string& calfile, const std::string& labels, Value& channels,
                   const Value& AInt) {
    // N is at least 15 here because the caller turns smaller sensors away, so reading channel 0
    // for the frame count is valid.
    const std::size_t N = channels.numel();
    const CalTables cal = read_calfile(
        platform::runtime::textOf(platform::runtime::getGlobal("INSTRUMENT_PATH")), calfile);
    const Coefficients c = channelCoefficients(cal, kind, N);

    const std::size_t F = channels.cellAt(0).numel();
    // Surplus integration times are accepted and ignored; frame f uses entry f.
    if (AInt.numel() < F) fail("fewer integration times than frames of " + kind + serialNum);
    // One column of counts per frame, so that the whole record is one matrix product.
    std::vector<double> counts(N * F);
    for (std::size_t k = 0; k < N; ++k) {
        const Value& x = channels.cellAt(k);
        // Channels of unequal length cannot form one dense matrix, so the frame count of channel 0
        // binds all of them.
        if (x.numel() != F) platform::runtime::dimensionMismatch();
        for (std::size_t f = 0; f < F; ++f)
            counts[k + f * N] = ((x.number(f) * AInt.number(f)) / c.CInt[k]) / c.Im[k] / c.a1[k];
    }

    // An absent result means no such file and allows the generic matrix; an empty string means the
    // file is there but unreadable and must not fall back.
    std::optional<std::string> filePath = matrixFile(kind + serialNum + "_StrayLight.mat");
    if (!filePath) {
        print("Exact stray light correction matrix for " + kind + serialNum +
              " not found - using generic SLC matrix.\r\n");
        filePath = matrixFile("Generic_StrayLight.mat");
        if (!filePath) return false;
    }
    // Reached by the sensor's own matrix and the generic one alike. The channels are still
    // unchanged, so the caller can report the sensor as skipped.
    if (filePath->empty()) return false;  // refused
    print(std::string(kWho) + ": Opening SLC matrix " + *filePath + "\r\n");
    const std::vector<double> correction = loadMatrix(*filePath);

    // Matrix pixel, counted from 1, that channel 0 corresponds to. With all 255 channels it stays
    // 1 and the labels are not read.
    std::size_t first = 1;
    if (N < kPixels) {
        // Only the first and last labels are read as wavelengths; those between them matter just
        // by their number.
        const Value pieces = look_fc(Value(labels), {Value(",")}).out_cell;
        const std::size_t n = pieces.numel();
        if (n == 0) fail("no channel labels for " + kind + serialNum);
        print("Full range not found for " + kind + serialNum + " only " + std::to_string(n) +
              " out of 255 elements - using reduced SLC matrix for correction.\r\n");
        const stray_light::PixelRange r =
            stray_light::pixelRange(hyperspectral::numberIn(kWho, pieces.cellAt(0)),
                                    hyperspectral::numberIn(kWho, pieces.cellAt(n - 1)), n);
        // pixelRange sized the block by the label count, so the labels must be as many as the
        // channels for the block to fit the N by N product.
        if (n != N) platform::runtime::dimensionMismatch();
        first = static_cast<std::size_t>(r.start);
    } else if (N > kPixels) {
        platform::runtime::dimensionMismatch();
    }
    printLine("correcting for stray light: " + kind + serialNum);

    // Takes the N by N block on the matrix diagonal that starts at pixel `first`. Moving one pixel
    // down the diagonal advances 255 + 1 elements, so first = 29 gives offset 28 * 256 = 7168,
    // which is row 28, column 28 from 0. The leading dimension stays 255 because the block lies
    // inside the full matrix.
    std::vector<double> corrected(N * F);
    if (F > 0)
        platform::linalg::zlDgemm(
            'N', 'N', static_cast<int>(N), static_cast<int>(F), static_cast<int>(N), 1.0,
            correction.data() + (first - 1) * (kPixels + 1), static_cast<int>(kPixels),
            counts.data(), static_cast<int>(N), 0.0, corrected.data(), static_cast<int>(N));
    // Applies the inverse of the earlier steps in reverse order. With value 2, integration time
    // 0.5, CInt 0.25, Im 1 and a1 0.5 the count is 8, and an unchanged 8 comes back as 2. The
    // channels are overwritten only now, since each result depends on the counts of all channels.
    for (std::size_t m = 0; m < N; ++m) {
        Value x = channels.cellAt(m);
        const auto out = x.mutableNumbers();
        for (std::size_t f = 0; f < F; ++f)
            out[f] = (((corrected[m + f * N] / AInt.number(f)) * c.CInt[m]) * c.Im[m]) * c.a1[m];
        channels.setCell(m, std::move(x));
    }
    return true;
}

}  // namespace

namespace stray_light {

// Truncation drops the fraction: 400 to 700 gives 95 / 3.3 = 28 and 395 / 3.3 = 119, a block of 92
// pixels. With 90 channels the end becomes 117.
PixelRange pixelRange(double firstWavelength, double lastWavelength, std::size_t count) {
    PixelRange r{static_cast<long>(std::trunc((firstWavelength - ARRAY_START_WLEN) / kNmPerPixel)),
                 static_cast<long>(std::trunc((lastWavelength - ARRAY_START_WLEN) / kNmPerPixel))};
    // Pixels count from 1, so offset 0 moves to 1 and the end moves with it to keep the length,
    // unless it is already at 255. Truncation is toward zero, so wavelengths slightly below 305
    // land here too.
    if (r.start == 0) {
        r.start = 1;
        if (r.end < static_cast<long>(kPixels)) ++r.end;
    }
    const long numElements = r.end - r.start + 1;
    // The start is kept and the end gives way, so the block always has exactly `count` pixels.
    if (static_cast<long>(count) != numElements) r.end += static_cast<long>(count) - numElements;
    // Rejects a start that truncates below 0 (300 gives -1), a block running past 255 and a count
    // of zero.
    if (r.start < 1 || r.end > static_cast<long>(kPixels) || r.end < r.start)
        platform::runtime::indexOutOfRange();
    return r;
}

}  // namespace stray_light

// Works on a copy, so the caller's set stays as it was even when an error ends the run midway.
HyperspectralCorrectionResult stray_light_correction(const Value& instrTypeIndex,
                                                     const Value& parnameC,
                                                     const InstrumentSet& instruments) {
    // The set as the correction leaves it, handed back in list form with what was done.
    InstrumentSet corrected = instruments;
    HyperspectralCorrectionResult r;
    // Moves both the working set and the result out, so it may be called only once, as the return
    // value.
    const auto done = [&] {
        std::move(corrected).handTo(r);
        return std::move(r);
    };
    const Value lgt_ind = check_sensorhead_attributes(instrTypeIndex, instruments,
                                                      {Value("FRAMETYPE"), Value("SHUTTERLIGHT")});
    if (lgt_ind.isEmpty()) {
        print(
            "No profiler/reference instruments are hyperspectral - stray light correct is not "
            "required.\r\n");
        return done();
    }
    for (std::size_t p = 0; p < parnameC.numel(); ++p) {
        const std::string sensorType = parnameC.cellAt(p).text();
        const ExtractSensorDatResult optic = corrected.sensor(lgt_ind, sensorType);
        // No selected instrument holds this kind; that is not reported as skipped.
        if (optic.status == -1) continue;
        // Every instrument holding the kind is corrected, each with its own file and matrix.
        for (std::size_t n = 0; n < optic.instrindV.numel(); ++n) {
            const auto instrIndex = static_cast<std::size_t>(optic.instrindV.number(n));
            const InstrumentSensor which{instrIndex, sensorType};
            Value channels = optic.datC.cellAt(n);
            // Keeps the console warning and the skipped list in step; the serial is empty when it
            // is not yet known.
            const auto skip = [&](const std::string& serial, const std::string& why) {
                printLine(std::string(kWho) + ": WARNING: " + sensorType + serial +
                          " of instrument " + std::to_string(instrIndex) +
                          " is not corrected for stray light: " + why);
                r.skipped.push_back(which);
            };
            const ExtractSensorDatResult inttime =
                corrected.sensor(Value(static_cast<double>(instrIndex)), "INTTIME");
            if (inttime.status == -1) {
                // Small sensors need no correction anyway, so a missing INTTIME is reported only
                // from 15 channels up.
                if (channels.numel() >= kMinChannels) skip("", "no INTTIME sensor");
                continue;
            }
            const std::optional<std::string> calfile =
                hyperspectral::sensorCalFile(sensorType, instruments, instrIndex);
            if (!calfile) {
                if (channels.numel() >= kMinChannels) skip("", "no sensor table entry");
                continue;
            }
            // The serial is characters 4 to 6 of the file name, so "ABC123.cal" gives "123"; a
            // shorter name is an error.
            if (calfile->size() < 6) platform::runtime::indexOutOfRange();
            const std::string serialNum = calfile->substr(3, 3);
            if (channels.numel() < kMinChannels) {
                print("Sensor " + sensorType + serialNum +
                      " is not hyperspectral - stray light correct is not required.\r\n");
                continue;
            }
            // The first channel of the instrument's INTTIME sensor serves all channels of the
            // optical sensor.
            const Value AInt = inttime.datC.cellAt(0).cellAt(0);
            if (!correctSensor(sensorType, serialNum, *calfile, optic.extC.cellAt(n).text(),
                               channels, AInt)) {
                skip(serialNum, "no correction matrix");
                continue;
            }
            // Stored only after a successful correction, at the sensor position found together
            // with this data.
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

// By-name callers pass seven arguments, the last five being the instrument lists, and get three
// lists back; the applied and skipped records are not among them.
void registerStrayLightCorrection() {
    platform::runtime::registerEntryPoint({
        "stray_light_correction",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 7, 7);
            HyperspectralCorrectionResult r =
                stray_light_correction(args[0], args[1],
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
void stray_light_correction() {
    registerStrayLightCorrection();
}
}  // namespace entries

}  // namespace kelvara
