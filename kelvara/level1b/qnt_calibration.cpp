#include "qnt_calibration.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvara/level1b/transpose.h"
#include "kelvara/levelfile/fpolyval.h"
#include "kelvara/levelfile/look_fc.h"
#include "kelvara/levelfile/strm2cellv.h"
#include "platform/runtime/ascii_case.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::ClassId;
using platform::runtime::equalsIgnoringCase;
using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

using level1b::transposed;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDarkThreshold = 8400000;

// ---------------------------------------------------------------------------------------------
// Binned dark estimate and gain-switch repair.

// The lowest mean of consecutive bins of nr_of_bins records (a short last bin counts from half a
// bin on), or nothing when there are too few records, the bin size is not a positive whole
// number, or the lowest mean exceeds the threshold.
std::optional<double> bindark(std::span<const double> datV, double nr_of_bins, double threshold) {
    if (!(nr_of_bins >= 1) || nr_of_bins != std::floor(nr_of_bins) || std::isinf(nr_of_bins))
        return std::nullopt;
    const double nn = static_cast<double>(datV.size());
    if (nn < nr_of_bins) return std::nullopt;
    const double nni = std::floor(nn / nr_of_bins) + 1;
    const double minBin = std::floor(nr_of_bins / 2 + 0.5);
    double nr1 = 1 - nr_of_bins, nr2 = 0;
    double lowest = kNaN;
    for (double i = 1; i <= nni; ++i) {
        nr1 += nr_of_bins;
        nr2 += nr_of_bins;
        if (nr2 > nn) {
            nr2 = nn;
            if (nr2 - nr1 + 1 < minBin) break;
        }
        double sum = 0;
        const auto first = static_cast<std::size_t>(nr1) - 1, last = static_cast<std::size_t>(nr2);
        for (std::size_t r = first; r < last; ++r) sum += datV[r];
        const double mean = sum / (nr2 - nr1 + 1);
        // min ignores NaN unless every mean is NaN.
        if (std::isnan(lowest) || mean < lowest) lowest = mean;
    }
    if (lowest > threshold) return std::nullopt;
    return lowest;
}

// Replaces, after each gain switch s, the records s..s+samples by a line fitted on the log scale
// through record s-1 and records s+samples..s+samples+regress. A switch whose fit would run past
// the end or meet a value that is not positive is left alone.
void deglitch(std::span<const double> switches, std::span<double> datV, double samples,
              double regress) {
    if (switches.size() == 1 && switches[0] == 0) return;
    const double nn = static_cast<double>(datV.size());
    std::vector<double> xs;
    for (double s : switches) {
        const double nr2 = s + samples, nr3 = s + samples + regress;
        if (nr3 > nn || s < 1) continue;
        const double nr1 = s - 1;
        xs.clear();
        if (nr1 > 0) xs.push_back(nr1);
        for (double r = nr2; r <= nr3; ++r) xs.push_back(r);
        bool positive = true;
        for (double x : xs) positive = positive && datV[static_cast<std::size_t>(x) - 1] > 0;
        if (!positive) continue;
        // Least-squares line through (record, log value).
        double sx = 0, sy = 0;
        for (double x : xs) {
            sx += x;
            sy += std::log(datV[static_cast<std::size_t>(x) - 1]);
        }
        const double n = static_cast<double>(xs.size());
        const double mx = sx / n, my = sy / n;
        double sxx = 0, sxy = 0;
        for (double x : xs) {
            sxx += (x - mx) * (x - mx);
            sxy += (x - mx) * (std::log(datV[static_cast<std::size_t>(x) - 1]) - my);
        }
        const double slope = sxy / sxx;
        const double intercept = my - slope * mx;
        for (double r = s; r <= nr2; ++r)
            datV[static_cast<std::size_t>(r) - 1] = std::exp(slope * r + intercept);
    }
}

// ---------------------------------------------------------------------------------------------
// Optical calibration of one channel.

struct OptResult {
    double gain_switches = 1;
    std::vector<double> switch_rec_nrV{0};
    double dcc = 0;
    double tdcc = 0;
    bool failed = false;  // some records could not be calibrated (they are NaN)
};

struct OptArgs {
    std::string dcc_mode;
    std::string polytype;
    std::string instr_status;
    double blanking_const = -999;
    double nr_of_bins = 0;
    bool deglitch_flag = true;
    double deglitch_samples = 5;
    double deglitch_regress = 6;
};

// The distinct values other than NaN, ascending. Gain stages are few: they are gathered as they
// come, without a sorted copy of every record unless the values turn out to be many.
std::vector<double> distinctLevels(const std::vector<double>& levels) {
    constexpr std::size_t kFew = 16;
    std::vector<double> found;
    for (double g : levels) {
        if (std::isnan(g)) continue;
        const auto at = std::lower_bound(found.begin(), found.end(), g);
        if (at != found.end() && !(g < *at)) continue;
        if (found.size() == kFew) {
            found.clear();
            for (double v : levels)
                if (!std::isnan(v)) found.push_back(v);
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
            return found;
        }
        found.insert(at, g);
    }
    return found;
}

// Counts of one channel to radiometric values: scale x immersion x (count - dark). OPTIC1
// decodes the gain stage from the two lowest bits of each count; OPTIC2 has one gain stage. The
// counts are converted where they lie; each is read before it is changed.
OptResult optCalibration(const Value& calcoefV, double gains, std::span<double> dat,
                         const OptArgs& a) {
    OptResult r;
    const std::span<const double> datV = dat;
    const std::size_t rows = calcoefV.isEmpty() ? 0 : calcoefV.rows();
    const std::size_t cols = calcoefV.isEmpty() ? 0 : calcoefV.cols();
    // Uncalibrated counts must not pass for physical values.
    auto fail = [&] {
        std::fill(dat.begin(), dat.end(), kNaN);
        r.failed = true;
        return r;
    };
    if (static_cast<double>(rows) != gains) {
        printLine("qnt_opt_calibration: check cal file: ");
        printLine("qnt_opt_calibration: gains nr does not correspond to available coefficients");
        return fail();
    }
    if (!calcoefV.isNumberLike() && !calcoefV.isEmpty())
        platform::runtime::error("Zorvat:UndefinedFunction",
                                 "qnt_opt_calibration: numeric coefficients are required.");
    std::vector<double> coef;
    if (!calcoefV.isEmpty()) coef.assign(calcoefV.numbers().begin(), calcoefV.numbers().end());
    const bool dry = a.instr_status == "DRY";
    if (dry && cols > 2)
        for (std::size_t g = 0; g < rows; ++g) coef[2 * rows + g] = 1;
    const std::string mode = platform::runtime::upper(a.dcc_mode);

    if (a.polytype == "OPTIC2") {
        if (coef.size() != 3) {
            printLine("qnt_opt_calibration: check cal file: ");
            printLine("qnt_opt_calibration: missing cal coefficient");
            return fail();
        }
        const double gain = coef[1] * coef[2];
        const double off = mode == "NULL" ? 0 : coef[0];
        for (double& v : dat) v = gain * (v - off);
        return r;
    }
    if (a.polytype != "OPTIC1") return r;

    const std::size_t n = datV.size();
    // A channel without records has nothing to decode.
    if (n == 0) return r;
    std::vector<double> gain_level(n);
    std::vector<std::size_t> max_gain_ind;
    for (std::size_t k = 0; k < n; ++k) {
        gain_level[k] = std::fmod(datV[k], 4.0);
        if (gain_level[k] + 1 > gains) max_gain_ind.push_back(k);
    }
    if (!max_gain_ind.empty()) {
        if (static_cast<double>(max_gain_ind.size()) > 0.1 * static_cast<double>(n)) {
            printLine(
                "qnt_opt_calibration: spikes more than 10% of data or a problem with cal file");
            printLine("qnt_opt_calibration: using blanking constant");
        }
        for (std::size_t k : max_gain_ind) gain_level[k] = 0;
    }
    const std::vector<double> gains_found = distinctLevels(gain_level);
    r.switch_rec_nrV.clear();
    for (std::size_t k = 1; k < n; ++k)
        if (!(gain_level[k] == gain_level[k - 1])) r.switch_rec_nrV.push_back(double(k + 1));
    if (r.switch_rec_nrV.empty()) r.switch_rec_nrV.push_back(0);
    r.gain_switches = gain_level[0];
    for (double& v : dat) v = std::trunc(v / 4) * 4;

    bool deglitchOn = a.deglitch_flag;
    std::vector<double> stage;
    for (std::size_t gi = 0; gi < gains_found.size(); ++gi) {
        const double k = gains_found[gi];
        r.dcc = 0;
        r.tdcc = 0;
        const auto row = static_cast<std::size_t>(k);
        if (k < 0 || cols != 3 || row >= rows) {
            printLine("qnt_opt_calibration: check cal file: ");
            printLine("qnt_opt_calibration: missing cal coefficient");
            // This stage and the higher ones stay uncalibrated.
            for (std::size_t x = 0; x < n; ++x)
                if (gain_level[x] >= k) dat[x] = kNaN;
            r.failed = true;
            break;
        }
        const double off = coef[row], scale = coef[rows + row];
        const double imm = dry ? 1 : coef[2 * rows + row];
        const double si = scale * imm;
        double dark = off;
        if (mode == "CAL") {
            if (k == 1 || k == 3) {
                r.dcc = si * off;
                r.tdcc = si * kDarkThreshold;
            }
        } else if (mode == "BIN") {
            if (k == 1 || k == 3) {
                stage.clear();
                for (std::size_t x = 0; x < n; ++x)
                    if (gain_level[x] == k) stage.push_back(dat[x]);
                const auto dcc1 = bindark(stage, a.nr_of_bins, kDarkThreshold);
                if (dcc1) dark = *dcc1;
                r.dcc = si * dark;
                r.tdcc = si * kDarkThreshold;
            }
        } else {
            deglitchOn = false;
            if (k > 0 && gi + 1 == gains_found.size()) dark = 0;
        }
        for (std::size_t x = 0; x < n; ++x)
            if (gain_level[x] == k) dat[x] = si * (dat[x] - dark);
    }
    for (std::size_t k : max_gain_ind) dat[k] = a.blanking_const;
    if (deglitchOn) deglitch(r.switch_rec_nrV, dat, a.deglitch_samples, a.deglitch_regress);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Text records.

// The records of a channel as views into its char array, which holds one record per column.
std::vector<std::string_view> recordTexts(const Value& raw) {
    std::vector<std::string_view> out;
    if (!raw.isChar()) return out;
    const std::size_t width = raw.rows(), nrec = raw.isEmpty() ? 0 : raw.cols();
    const auto c = raw.chars();
    out.reserve(nrec);
    for (std::size_t r = 0; r < nrec; ++r) out.emplace_back(c.data() + r * width, width);
    return out;
}

std::size_t recordWidth(const Value& raw) {
    return raw.isChar() && !raw.isEmpty() ? raw.rows() : (raw.isEmpty() ? 0 : 1);
}

// Trailing blanks and NULs removed, as deblank does.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.back() == '\0' || std::isspace(static_cast<unsigned char>(t.back()))))
        t.remove_suffix(1);
    return t;
}

double textNumber(std::string_view t) {
    return platform::runtime::str2double(trimmed(t));
}

// The records of a channel as numbers: numeric records as they are, text records read as one
// number each.
std::vector<double> recordNumbers(const Value& raw) {
    if (raw.isChar()) {
        std::vector<double> out;
        for (std::string_view t : recordTexts(raw)) out.push_back(textNumber(t));
        return out;
    }
    if (!raw.isNumberLike())
        platform::runtime::error("Zorvat:UndefinedFunction",
                                 "qnt_calibration: the channel's records are neither numbers "
                                 "nor text.");
    const auto n = raw.numbers();
    return {n.begin(), n.end()};
}

std::size_t recordCount(const Value& raw) {
    if (raw.isChar()) return raw.isEmpty() ? 0 : raw.cols();
    const auto& d = raw.dims();
    return raw.isEmpty() ? 0 : *std::max_element(d.begin(), d.end());
}

Value column(std::vector<double> v) {
    const std::size_t n = v.size();
    return Value::matrix(n, n == 0 ? 0 : 1, std::move(v));
}

const Value kSecondsUnit("'seconds'");

// A counter record read as numbers: exactly one number gives it; a record that is no number,
// is blank or holds several numbers gives NaN.
double countNumber(std::string_view record, std::string& buffer) {
    buffer.assign(record);
    const char* p = buffer.c_str();
    std::size_t count = 0;
    double first = kNaN;
    while (true) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p == '\0') break;
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) return kNaN;
        if (count++ == 0) first = v;
        p = end;
    }
    return count == 1 ? first : kNaN;
}

// The text conversions: the sensor's whole data from one text channel. `unit` is the channel's
// unit, replaced for the fit types that turn times into seconds.
Value textConversion(const std::string& fit, const Value& raw, Value& unit) {
    if (fit == "COUNT") {
        std::vector<double> dat1M;
        bool anyNumber = false;
        std::string buffer;
        for (std::string_view t : recordTexts(raw)) {
            const double v = countNumber(t, buffer);
            anyNumber = anyNumber || !std::isnan(v);
            dat1M.push_back(v);
        }
        if (anyNumber) return column(std::move(dat1M));
        return transposed(raw);
    }
    const std::vector<std::string_view> recs = recordTexts(raw);
    const std::size_t width = recordWidth(raw);
    auto part = [](std::string_view t, std::size_t from, std::size_t to) {
        return textNumber(t.substr(from, to - from));
    };
    std::vector<double> out;
    out.reserve(recs.size());
    if (fit == "GPSHEMI") {
        // Numeric records hold no hemisphere letters: all 0.
        const std::size_t n = raw.isChar() ? recs.size() : recordCount(raw);
        for (std::size_t r = 0; r < n; ++r) {
            const std::string_view u = r < recs.size() ? recs[r] : std::string_view();
            out.push_back(
                equalsIgnoringCase(u, "N") || equalsIgnoringCase(u, "E")
                    ? 1
                    : (equalsIgnoringCase(u, "S") || equalsIgnoringCase(u, "W") ? -1 : 0));
        }
        return column(std::move(out));
    }
    const std::size_t minWidth = (fit == "DDMM" || fit == "GPSPOS") ? 2 : (fit == "HHMM" ? 4 : 6);
    if (!raw.isChar() || width < minWidth) return raw;
    if (fit == "DDMM" || fit == "GPSPOS") {
        bool allNaN = true;
        for (std::string_view t : recs) {
            out.push_back(textNumber(t));
            allNaN = allNaN && std::isnan(out.back());
        }
        if (!allNaN)
            for (double& v : out) {
                const double deg = std::floor(v / 100);
                v = deg + (v - deg * 100) / 60;
            }
    } else if (fit == "HHMM") {
        for (std::string_view t : recs) out.push_back(part(t, 0, 2) * 3600 + part(t, 2, 4) * 60);
        unit = kSecondsUnit;
    } else if (fit == "HHMMSS") {
        for (std::string_view t : recs) out.push_back(textNumber(t));
    } else if (fit == "DDMMYY") {
        for (std::string_view t : recs) out.push_back(trimmed(t) == "NaN" ? 0 : textNumber(t));
    } else if (fit == "GPSTIME") {
        for (std::string_view t : recs)
            out.push_back(part(t, 0, 2) * 3600 + part(t, 2, 4) * 60 + part(t, 4, t.size()));
        unit = kSecondsUnit;
    }
    return column(std::move(out));
}

// ---------------------------------------------------------------------------------------------
// The sensor loop.

// A text, or the first element of a cell holding one; anything else reads as empty.
std::string cellText(const Value& v) {
    if (v.isCell()) return v.numel() ? cellText(v.cellAt(0)) : std::string();
    return v.isChar() ? v.text() : std::string();
}

}  // namespace

std::optional<std::size_t> integrationTimeSensor(const Value& sensors) {
    for (std::size_t x = 0; x < sensors.numel(); ++x)
        if (platform::runtime::upper(cellText(sensors.cellAt(x))) == "INTTIME") return x;
    return std::nullopt;
}

namespace {

// An ancillary value; a value held in a cell counts by its first element.
const Value& plainValue(const Value& v) {
    return v.isCell() && v.numel() > 0 ? v.cellAt(0) : v;
}

std::optional<std::size_t> findAncillary(const Value& names, const std::string& upperName) {
    if (!names.isCell()) return std::nullopt;
    for (std::size_t k = 0; k < names.numel(); ++k)
        if (platform::runtime::upper(cellText(names.cellAt(k))) == upperName) return k;
    return std::nullopt;
}

const Value& cellOrEmpty(const Value& c, std::size_t i) {
    return c.isCell() && i < c.numel() ? c.cellAt(i) : platform::runtime::emptyValue();
}

// Writes one column of the sensor's data matrix; the matrix must still be the numeric
// records-by-channels matrix for that.
void setColumn(Value& datM, std::size_t k, std::span<const double> v) {
    if (!datM.isNumberLike() || datM.rows() != v.size() || k >= datM.cols())
        platform::runtime::dimensionMismatch(platform::runtime::Mismatch::assignment);
    auto out = datM.mutableNumbers();
    std::copy(v.begin(), v.end(), out.begin() + static_cast<std::ptrdiff_t>(k * datM.rows()));
}

// One sensor of one instrument while its channels are calibrated: what the converters read and
// what they produce.
struct Sensor {
    std::string name;
    Value& channels;  // one record array per channel, unless they came as one matrix
    Value ids;        // the channel ids
    const Value& fitTypes;
    const Value& coefficients;
    const Value& gains;
    // The instrument's sensor names, channel ids and data, for the integration time of OPTIC3.
    const Value& instrumentSensors;
    const Value& instrumentIds;
    const Value& instrumentData;
    InstrumentState& state;
    double shutterOffset = 0;

    std::size_t records = 0;
    Value data{};  // records by channels, or the sensor's whole data once a converter set it
    // The records came as the records-by-channels double matrix `data`: each channel is
    // calibrated where it lies, in its own column.
    bool inPlace = false;
    // The numbers of the channel at hand when it is not calibrated in place.
    std::vector<double> numbers{};
    // While the channels' columns come in order: those so far, before `data` is made of them.
    std::vector<double> columns{};
    bool building = false;
    // Each channel's records are dropped once converted, so that what the next channel needs
    // takes the memory they held.
    bool release = false;
    Value units{};
    SensorOutputs out{};
    // The channel at which calibration failed; it and the later channels become NaN.
    std::optional<std::size_t> failedAt{};
    std::string failure{};
};

struct Channel {
    std::size_t k;
    std::string id;
    const Value& raw;
    std::string fit;
    const Value& coefficients;
    const Value& gainsCell;
    double gains;
};

// The channel's records as numbers, to be converted where they lie: its column of the records
// matrix, or its own copy. When the sensor's records go once converted, numeric ones are taken
// out of the sensor instead of copied, and the channel's `raw` is empty afterwards.
std::span<double> channelNumbers(Sensor& s, const Channel& c) {
    if (s.inPlace) return s.data.mutableNumbers().subspan(c.k * s.records, s.records);
    if (!s.release || !c.raw.isNumberLike()) {
        s.numbers = recordNumbers(c.raw);
        return s.numbers;
    }
    Value records = c.raw;
    s.channels.setCell(c.k, Value());
    s.numbers = records.takeNumbers();
    return s.numbers;
}

// What a converter did with its channel.
enum class Converted {
    Column,  // the channel's values are in the vector: they become its column
    Kept,    // the converter stored what the channel needs itself
    Whole,   // the sensor's data is complete: later channels are not looked at
    Failed,  // the channel could not be calibrated
};

using Converter = Converted (*)(Sensor&, const Channel&, std::span<double>&);

// Makes the data matrix of the columns so far, the channels still to come holding 1.
void finishColumns(Sensor& s) {
    if (!s.building) return;
    const std::size_t nch = s.channels.numel();
    s.columns.resize(s.records * nch, 1.0);
    s.data = Value::matrix(s.records, nch, std::move(s.columns));
    s.columns = {};
    s.building = false;
}

// The sensor's whole data, set by a converter.
void setData(Sensor& s, Value data) {
    s.columns = {};
    s.building = false;
    s.data = std::move(data);
}

// Column k of the data matrix; the next column in order is appended without a matrix first.
void setColumn(Sensor& s, std::size_t k, std::span<const double> v) {
    // Calibrated where it lies.
    if (s.inPlace && v.size() == s.records && k < s.data.cols() &&
        v.data() == s.data.numbers().data() + k * s.records)
        return;
    if (s.building && v.size() == s.records && s.columns.size() == k * s.records) {
        s.columns.insert(s.columns.end(), v.begin(), v.end());
        return;
    }
    finishColumns(s);
    setColumn(s.data, k, v);
}

Converted failAt(Sensor& s, const Channel& c, std::string why = {}) {
    s.failedAt = c.k;
    s.failure = std::move(why);
    return Converted::Failed;
}

// Each x becomes the polynomial of coefficients coef[0] + coef[1] x + ... at x, by Horner's rule
// from y = 0. A block of values takes each coefficient in turn, so that the loop runs over many
// values at once; every value sees the same operations in the same order as alone.
void horner(std::span<const double> coef, std::span<double> xs) {
    constexpr std::size_t kBlock = 256;
    double y[kBlock];
    for (std::size_t b = 0; b < xs.size(); b += kBlock) {
        const std::size_t k = std::min(kBlock, xs.size() - b);
        double* x = xs.data() + b;
        std::fill_n(y, k, 0.0);
        for (std::size_t p = coef.size(); p-- > 0;) {
            const double cp = coef[p];
            for (std::size_t i = 0; i < k; ++i) y[i] = y[i] * x[i] + cp;
        }
        std::copy_n(y, k, x);
    }
}

Converted polynomial(Sensor& s, const Channel& c, std::span<double>& datV) {
    const Value& g = c.gainsCell;
    if (!(g.isNumberLike() && g.numel() == 1 && g.number(0) == 1)) {
        printLine("qnt_calibration: check cal file; " + c.fit + " should have 1 gain");
        printLine("qnt_calibration: " + s.name + " gains: " + platform::runtime::num2str(c.gains));
        return failAt(s, c);
    }
    datV = channelNumbers(s, c);
    if (c.fit == "POLYF") {
        if (c.coefficients.isNumberLike() && c.coefficients.numel() >= 2) {
            fpolyval(c.coefficients.numbers(), datV, datV);
            return Converted::Column;
        }
        const Value y = fpolyval(c.coefficients, column({datV.begin(), datV.end()}));
        if (y.isEmpty() && !datV.empty()) return failAt(s, c, "too few coefficients");
        const auto yV = y.numbers();
        if (yV.size() == datV.size()) {
            std::copy(yV.begin(), yV.end(), datV.begin());
        } else {
            s.numbers.assign(yV.begin(), yV.end());
            datV = s.numbers;
        }
        return Converted::Column;
    }
    if (c.coefficients.isEmpty() || !c.coefficients.isNumberLike())
        return failAt(s, c, "no coefficients");
    horner(c.coefficients.numbers(), datV);
    return Converted::Column;
}

OptArgs optArgs(const Sensor& s, std::string polytype) {
    OptArgs oa;
    oa.dcc_mode = s.state.dcc_modeS;
    oa.polytype = std::move(polytype);
    oa.instr_status = s.state.instr_statusS;
    oa.nr_of_bins = s.state.dark_bins;
    return oa;
}

// A channel the optical calibration left partly NaN keeps what it has and is reported.
Converted partlyCalibrated(Sensor& s, const Channel& c, std::span<const double> datV) {
    setColumn(s, c.k, datV);
    printLine("qnt_calibration: calibration failed: " + s.name + " " + c.id +
              " (coefficients do not fit the gains); its values are NaN");
    return Converted::Kept;
}

Converted optic(Sensor& s, const Channel& c, std::span<double>& datV) {
    datV = channelNumbers(s, c);
    OptResult o = optCalibration(c.coefficients, c.gains, datV, optArgs(s, c.fit));
    if (c.fit == "OPTIC1") {
        s.out.gain_switchesM.setCell(c.k, Value(o.gain_switches));
        s.out.switch_rec_nrM.setCell(c.k, column(std::move(o.switch_rec_nrV)));
        s.out.dccV.setCell(c.k, Value(o.dcc));
        s.out.tdccV.setCell(c.k, Value(o.tdcc));
    }
    return o.failed ? partlyCalibrated(s, c, datV) : Converted::Column;
}

// OPTIC2 on the counts less the shutter dark, scaled to the calibration's integration time by
// the INTTIME channel named after this sensor.
Converted opticIntegrated(Sensor& s, const Channel& c, std::span<double>& datV) {
    if (s.state.dcc_modeS != "NULL") s.state.dcc_modeS = "CAL";
    const std::optional<std::size_t> in_sen_ind = integrationTimeSensor(s.instrumentSensors);
    std::optional<std::size_t> in_sen_ind2;
    if (in_sen_ind) {
        const Value aextC = look_fc(s.instrumentIds.cellAt(*in_sen_ind), {Value(",")}).out_cell;
        for (std::size_t x = 0; x < aextC.numel() && !in_sen_ind2; ++x)
            if (platform::runtime::strcmpiText(aextC.cellAt(x).text(), s.name)) in_sen_ind2 = x;
    }
    const auto& cd = c.coefficients.dims();
    const std::size_t coefLen =
        c.coefficients.isEmpty() ? 0 : *std::max_element(cd.begin(), cd.end());
    if (!in_sen_ind || !in_sen_ind2 || coefLen != 4) {
        printLine("qnt_calibration: WARNING! Missing INTTIME");
        return failAt(s, c);
    }
    const auto coef = c.coefficients.numbers();
    const std::span<double> counts = channelNumbers(s, c);
    // Factors held apart from the data, so that the loops run over many values at once.
    const double shutterOffset = s.shutterOffset;
    for (double& x : counts) x -= shutterOffset;
    OptResult o = optCalibration(Value::row({coef[0], coef[1], coef[2]}), c.gains, counts,
                                 optArgs(s, "OPTIC2"));
    // The INTTIME sensor holds its data matrix once it has been converted.
    const Value& it = s.instrumentData.cellAt(*in_sen_ind);
    std::vector<double> inttimeRecords;
    std::span<const double> inttime;
    if (it.isCell()) {
        inttimeRecords = recordNumbers(it.cellAt(*in_sen_ind2));
        inttime = inttimeRecords;
    } else {
        if (!it.isNumberLike() || *in_sen_ind2 >= it.cols()) platform::runtime::indexOutOfRange();
        inttime = it.numbers().subspan(*in_sen_ind2 * it.rows(), it.rows());
    }
    if (inttime.size() != counts.size()) platform::runtime::dimensionMismatch();
    datV = counts;
    const double scale = coef[3];
    for (std::size_t x = 0; x < datV.size(); ++x) datV[x] = datV[x] * scale / inttime[x];
    return o.failed ? partlyCalibrated(s, c, datV) : Converted::Column;
}

// A single text channel under POLYL or NONE (its id not "none") keeps its text records.
bool keepsText(Sensor& s, const Channel& c) {
    if (!c.raw.isChar() || s.channels.numel() != 1 || platform::runtime::upper(c.id) == "NONE")
        return false;
    setData(s, transposed(c.raw));
    return true;
}

Converted asNumbers(Sensor& s, const Channel& c, std::span<double>& datV) {
    datV = channelNumbers(s, c);
    return Converted::Column;
}

Converted numbersOrText(Sensor& s, const Channel& c, std::span<double>& datV) {
    return keepsText(s, c) ? Converted::Whole : asNumbers(s, c, datV);
}

// Numbers as they are; the channel id "none" blanks them.
Converted numbersOrBlank(Sensor& s, const Channel& c, std::span<double>& datV) {
    if (keepsText(s, c)) return Converted::Whole;
    datV = channelNumbers(s, c);
    if (platform::runtime::upper(c.id) == "NONE") std::fill(datV.begin(), datV.end(), -999.0);
    return Converted::Column;
}

Converted textFit(Sensor& s, const Channel& c, std::span<double>&) {
    Value unit = cellOrEmpty(s.units, c.k);
    setData(s, textConversion(c.fit, c.raw, unit));
    if (!unit.equals(cellOrEmpty(s.units, c.k))) s.units.setCell(c.k, unit);
    return Converted::Whole;
}

Converted countFit(Sensor& s, const Channel& c, std::span<double>& datV) {
    return c.raw.isChar() ? textFit(s, c, datV) : asNumbers(s, c, datV);
}

// The Level 1a step's own frame times and positions: already final.
Converted levelCounts(Sensor& s, const Channel& c, std::span<double>&) {
    setData(s, c.raw);
    return Converted::Whole;
}

// Fit type (upper case) -> converter.
const std::map<std::string, Converter, std::less<>>& converters() {
    static const std::map<std::string, Converter, std::less<>> table{
        {"POLYF", polynomial},    {"POLYU", polynomial},       {"OPTIC1", optic},
        {"OPTIC2", optic},        {"OPTIC3", opticIntegrated}, {"POLYL", numbersOrText},
        {"NONE", numbersOrBlank}, {"AF", asNumbers},           {"AI", asNumbers},
        {"COUNT", countFit},      {"DDMM", textFit},           {"HHMM", textFit},
        {"HHMMSS", textFit},      {"DDMMYY", textFit},         {"GPSTIME", textFit},
        {"GPSPOS", textFit},      {"GPSHEMI", textFit},        {"COUNTS", levelCounts},
    };
    return table;
}

// The offset entry of a sensor: the entries are named by the first letter of the sensor kind
// (OFFSET_DARK_E serves Es, Ed and Eu alike); where several begin so, the one named after the
// sensor itself, else the first.
std::optional<std::size_t> offsetEntry(const std::string& SensorS, const Value& names) {
    if (!names.isCell() || SensorS.empty()) return std::nullopt;
    const std::string off2S = "OFFSET_DARK_" + platform::runtime::upper(SensorS.substr(0, 1));
    const std::string own = "OFFSET_DARK_" + platform::runtime::upper(SensorS);
    std::optional<std::size_t> first;
    for (std::size_t k = 0; k < names.numel(); ++k) {
        const std::string name = platform::runtime::upper(cellText(names.cellAt(k)));
        if (name.compare(0, off2S.size(), off2S) != 0) continue;
        if (name == own) return k;
        if (!first) first = k;
    }
    return first;
}

// Shutter-dark offset of integration-time sensors.
double shutterDarkOffset(const std::string& SensorS, const Value& names, const Value& values) {
    static const Value RefSensorListC =
        strm2cellv(Value::charMatrix({"Es", "Ls", "Ev", "Ed", "Lu", "Eu"}));
    const auto type_ina = findAncillary(names, "FRAMETYPE");
    if (!type_ina || platform::runtime::upper(cellText(values.cellAt(*type_ina))) != "SHUTTERDARK")
        return 0;
    bool listed = false;
    for (std::size_t r = 0; r < RefSensorListC.numel(); ++r)
        listed = listed || platform::runtime::strcmpiText(RefSensorListC.cellAt(r).text(), SensorS);
    const auto off_ind = listed ? offsetEntry(SensorS, names) : std::nullopt;
    if (!off_ind) return 0;
    const Value& v = plainValue(values.cellAt(*off_ind));
    const double offsetN =
        v.isNumberLike() && !v.isEmpty() ? v.number(0) : platform::runtime::str2double(cellText(v));
    printLine("qnt_calibration: using shutter dark offset: " + SensorS + " " +
              platform::runtime::num2str(offsetN));
    return offsetN;
}

// Whether every channel's converter works on numbers alone, so that a records-by-channels
// matrix can be calibrated column by column where it lies.
bool calibratedInPlace(const Value& fitTypes, std::size_t channels) {
    static const std::set<std::string, std::less<>> numeric{
        "POLYF", "POLYU", "OPTIC1", "OPTIC2", "OPTIC3", "POLYL", "NONE", "AF", "AI", "COUNT"};
    for (std::size_t k = 0; k < channels; ++k)
        if (!numeric.contains(platform::runtime::upper(cellText(cellOrEmpty(fitTypes, k)))))
            return false;
    return true;
}

// The channels of a records-by-channels matrix, each a row of its records as the Level 1a reader
// gives them one by one.
Value channelsOf(const Value& m) {
    const std::size_t nrec = m.rows();
    const auto all = m.numbers();
    std::vector<Value> channels;
    for (std::size_t k = 0; k < m.cols(); ++k) {
        const auto from = all.begin() + static_cast<std::ptrdiff_t>(k * nrec);
        channels.push_back(Value::matrix(
            1, nrec, std::vector<double>(from, from + static_cast<std::ptrdiff_t>(nrec))));
    }
    return Value::cellRow(std::move(channels));
}

// Calibrates the sensor's channels in turn into s.data.
void calibrateSensor(Sensor& s) {
    const std::size_t dat_len = s.ids.numel();
    const std::size_t nch = s.inPlace ? s.data.cols() : s.channels.numel();
    s.records = s.inPlace ? s.data.rows() : recordCount(s.channels.cellAt(0));
    if (!s.inPlace) {
        s.columns.reserve(s.records * nch);
        s.building = true;
    }
    s.out.gain_switchesM = Value::cell(1, dat_len);
    s.out.switch_rec_nrM = Value::cell(1, dat_len);
    s.out.dccV = Value::cell(1, dat_len);
    s.out.tdccV = Value::cell(1, dat_len);

    std::size_t k = 0;
    try {
        for (; k < nch; ++k) {
            const Value& g = cellOrEmpty(s.gains, k);
            const Channel c{k,
                            k < dat_len ? s.ids.cellAt(k).text() : std::string(),
                            s.inPlace ? platform::runtime::emptyValue() : s.channels.cellAt(k),
                            platform::runtime::upper(cellText(cellOrEmpty(s.fitTypes, k))),
                            cellOrEmpty(s.coefficients, k),
                            g,
                            g.isEmpty() ? 0 : plainValue(g).number(0)};
            if (c.fit.empty()) {
                setData(s, c.raw);
                continue;
            }
            const auto converter = converters().find(c.fit);
            if (converter == converters().end()) {
                printLine("qnt_calibration: unknown fit type " +
                          cellText(cellOrEmpty(s.fitTypes, k)) + " for " + s.name);
                failAt(s, c);
                break;
            }
            std::span<double> datV;
            const Converted done = converter->second(s, c, datV);
            if (done == Converted::Whole || done == Converted::Failed) break;
            if (done == Converted::Column) setColumn(s, k, datV);
            s.numbers = {};
            if (s.release) s.channels.setCell(k, Value());
        }
    } catch (const platform::runtime::RuntimeError& e) {
        // The error's own text, not the last one raised: the writing may raise one meanwhile.
        printLine(e.message());
        s.failedAt = k;
    }
    finishColumns(s);
    if (!s.failedAt) return;
    // The channels from the failing one on were not calibrated: never pass them on as counts or
    // placeholder ones.
    const std::size_t nrec = s.records;
    if (s.data.isNumberLike() && s.data.rows() == nrec && s.data.cols() == nch) {
        auto m = s.data.mutableNumbers();
        std::fill(m.begin() + static_cast<std::ptrdiff_t>(*s.failedAt * nrec), m.end(), kNaN);
    } else {
        s.data = Value::matrix(nrec, nch, std::vector<double>(nrec * nch, kNaN));
    }
    const std::string from =
        *s.failedAt < dat_len ? s.ids.cellAt(*s.failedAt).text() : std::to_string(*s.failedAt + 1);
    printLine("qnt_calibration: calibration failed: " + s.name + " from channel " + from +
              (s.failure.empty() ? std::string() : " (" + s.failure + ")") +
              "; its values are NaN");
}

}  // namespace

SensorCalibration::SensorCalibration(const GetLevel1aDataResult& level1a)
    : UnitsC(level1a.UnitsC),
      ASensorC(level1a.ASensorC),
      ADatC(level1a.ADatC),
      sensorC_(level1a.SensorC),
      extC_(level1a.ExtC),
      gainsC_(level1a.GainsC),
      polyTypeC_(level1a.PolyTypeC),
      calCoefC_(level1a.CalCoefC),
      instrumentTypeC_(level1a.Instrument_TypeC) {
    const Value& darkBins = platform::runtime::getGlobal("DARK_BINS");
    bins_ = darkBins.isNumberLike() && !darkBins.isEmpty() ? darkBins.number(0) : kNaN;
    autodark_ = cellText(platform::runtime::getGlobal("AUTODARK"));
}

void SensorCalibration::beginInstrument(std::size_t i) {
    InstrumentState& st = state_;
    st = {};
    st.dark_bins = bins_;
    st.dcc_modeS = autodark_;
    bool cal_flag = true;
    const std::string type = platform::runtime::lower(cellText(cellOrEmpty(instrumentTypeC_, i)));
    if (type == "gps" || type == "meteo") {
        st.dcc_modeS = type;
        cal_flag = false;
    }
    if (st.dcc_modeS.empty()) {
        printLine("qnt_calibration: WARNING: Missing CalDark Mode;");
        printLine("Darks are set to CAL");
        st.dcc_modeS = "CAL";
    }
    if (cal_flag) {
        Value names = cellOrEmpty(ASensorC, i), values = cellOrEmpty(ADatC, i);
        const std::size_t aju_len = names.numel();
        names.setCell(aju_len, Value("CALDARK"));
        values.setCell(aju_len, Value(st.dcc_modeS));
        ASensorC.setCell(i, std::move(names));
        ADatC.setCell(i, std::move(values));
    }
    if (platform::runtime::upper(st.dcc_modeS) == "SHUTTER") st.dcc_modeS = "CAL";
    const Value& names = cellOrEmpty(ASensorC, i);
    const auto media_ina = findAncillary(names, "MEDIA");
    std::string MediaS;
    if (media_ina) {
        MediaS = cellText(cellOrEmpty(ADatC, i).cellAt(*media_ina));
    } else {
        printLine("Qnt_calibration: Warning: Media Not Found");
        printLine("Media Set to Water");
        MediaS = "Water";
    }
    st.instr_statusS = platform::runtime::strcmpiText(MediaS, "Water") ? "WET" : "DRY";
}

SensorOutputs SensorCalibration::calibrate(std::size_t i, std::size_t j, Value& instrumentData) {
    if (instrumentData.cellAt(j).isEmpty()) return {};
    const std::string SensorS = cellText(sensorC_.cellAt(i).cellAt(j));
    const Value& unitsOfInstrument = UnitsC.cellAt(i);
    const bool hasUnits = unitsOfInstrument.isCell() && j < unitsOfInstrument.numel();
    // The records are taken out of the instrument's cell, so that each channel's can go once
    // converted and a records matrix is calibrated where it lies (unless every channel's fit
    // works on numbers alone, it goes back to one array per channel); the integration-time
    // sensor stays, an OPTIC3 channel of its own reads it.
    const bool own = integrationTimeSensor(sensorC_.cellAt(i)) != j;
    Value records = instrumentData.cellAt(j);
    const Value& fitTypes = polyTypeC_.cellAt(i).cellAt(j);
    const bool asMatrix = !records.isCell() && records.classId() == ClassId::Double &&
                          !records.isEmpty() && records.dims().size() == 2;
    const bool inPlace = asMatrix && calibratedInPlace(fitTypes, records.cols());
    if (asMatrix && !inPlace) records = channelsOf(records);
    const bool release = records.isCell() && own;
    if (own && (release || inPlace)) instrumentData.setCell(j, Value());
    Sensor s{.name = SensorS,
             .channels = records,
             .ids = look_fc(extC_.cellAt(i).cellAt(j), {Value(",")}).out_cell,
             .fitTypes = fitTypes,
             .coefficients = calCoefC_.cellAt(i).cellAt(j),
             .gains = gainsC_.cellAt(i).cellAt(j),
             .instrumentSensors = sensorC_.cellAt(i),
             .instrumentIds = extC_.cellAt(i),
             .instrumentData = instrumentData,
             .state = state_,
             .shutterOffset =
                 shutterDarkOffset(SensorS, cellOrEmpty(ASensorC, i), cellOrEmpty(ADatC, i)),
             .data = inPlace ? std::exchange(records, Value()) : Value(),
             .inPlace = inPlace,
             .release = release,
             .units = hasUnits ? unitsOfInstrument.cellAt(j) : Value()};
    calibrateSensor(s);
    instrumentData.setCell(j, std::move(s.data));
    if (hasUnits && !s.units.equals(UnitsC.cellAt(i).cellAt(j))) {
        Value u = UnitsC.cellAt(i);
        u.setCell(j, std::move(s.units));
        UnitsC.setCell(i, std::move(u));
    }
    return std::move(s.out);
}

bool SensorCalibration::calibratesRecordMatrix(std::size_t i, std::size_t j) const {
    const Value& fitTypes = cellOrEmpty(cellOrEmpty(polyTypeC_, i), j);
    return fitTypes.numel() > 0 && calibratedInPlace(fitTypes, fitTypes.numel());
}

QntCalibrationResult qnt_calibration(GetLevel1aDataResult level1a) {
    // Reads the cells before the result takes them over.
    SensorCalibration cal(level1a);
    const Value& SensorC = level1a.SensorC;
    QntCalibrationResult r{std::move(level1a.fulltagC),
                           std::move(level1a.tagDatC),
                           SensorC,
                           std::move(level1a.FormatsC),
                           std::move(level1a.ExtC),
                           std::move(level1a.UnitsC),
                           std::move(level1a.DatC),
                           std::move(level1a.Instrument_TypeC),
                           Value(),
                           Value(),
                           Value(),
                           Value(),
                           std::move(level1a.ASensorC),
                           std::move(level1a.ADatC)};
    for (std::size_t i = 0; i < SensorC.numel(); ++i) {
        const std::size_t n_i = SensorC.cellAt(i).numel();
        Value gsw = Value::cell(1, n_i), gsr = Value::cell(1, n_i), dcc = Value::cell(1, n_i),
              tdcc = Value::cell(1, n_i);
        cal.beginInstrument(i);
        // The instrument's cell is held here alone, so that each sensor's records go as soon as
        // its calibrated data replace them.
        Value inst = r.DatC.cellAt(i);
        r.DatC.setCell(i, Value());
        for (std::size_t j = 0; j < n_i; ++j) {
            if (cellOrEmpty(inst, j).isEmpty()) continue;
            const SensorOutputs so = cal.calibrate(i, j, inst);
            gsw.setCell(j, so.gain_switchesM);
            gsr.setCell(j, so.switch_rec_nrM);
            dcc.setCell(j, so.dccV);
            tdcc.setCell(j, so.tdccV);
        }
        const std::size_t want = inst.numel();
        r.DatC.setCell(i, std::move(inst));
        for (std::size_t x = gsw.numel(); x < want; ++x) {
            gsw.setCell(x, Value());
            gsr.setCell(x, Value());
            dcc.setCell(x, Value());
            tdcc.setCell(x, Value());
        }
        r.Gain_switchesC.setCell(i, std::move(gsw));
        r.Gain_switch_recsC.setCell(i, std::move(gsr));
        r.DccC.setCell(i, std::move(dcc));
        r.TDccC.setCell(i, std::move(tdcc));
    }
    r.UnitsC = std::move(cal.UnitsC);
    r.ASensorC = std::move(cal.ASensorC);
    r.ADatC = std::move(cal.ADatC);
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::EntryPoint;
using platform::runtime::Results;

Value shaped(std::vector<double> v, const Value& like) {
    Value out = column(std::move(v));
    if (like.rows() == 1 && out.numel() > 0) out.reshape({1, out.numel()});
    return out;
}

void registerQntCalibration() {
    platform::runtime::registerEntryPoint({
        "qnt_calibration",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 14, 14);
            QntCalibrationResult r =
                qnt_calibration({a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                                 a[11], a[12], a[13]});
            return {
                r.fulltagC, r.tagDatC, r.SensorC,          r.FormatsC,       r.ExtC,
                r.UnitsC,   r.DatC,    r.Instrument_TypeC, r.Gain_switchesC, r.Gain_switch_recsC,
                r.DccC,     r.TDccC,   r.ASensorC,         r.ADatC};
        },
        14,
        14,
    });
}

void registerQntOptCalibration() {
    platform::runtime::registerLocalFunction(
        "qnt_calibration",
        EntryPoint(
            "qnt_opt_calibration",
            [](int, const Args& a) -> Results {
                platform::runtime::checkArgumentCount(a.size(), 12, 12);
                OptArgs oa;
                oa.dcc_mode = cellText(a[4]);
                oa.polytype = cellText(a[5]);
                oa.instr_status = cellText(a[6]);
                oa.blanking_const = a[7].scalarValue();
                oa.nr_of_bins = a[8].isEmpty() ? kNaN : a[8].scalarValue();
                oa.deglitch_flag = a[9].isTrue();
                oa.deglitch_samples = a[10].scalarValue();
                oa.deglitch_regress = a[11].scalarValue();
                std::vector<double> dat = recordNumbers(a[2]);
                OptResult o =
                    optCalibration(a[0], a[1].isEmpty() ? 0 : a[1].scalarValue(), dat, oa);
                return {Value(o.gain_switches), column(std::move(o.switch_rec_nrV)),
                        shaped(std::move(dat), a[2]), Value(o.dcc), Value(o.tdcc)};
            },
            12, 5, "qnt_calibration/qnt_opt_calibration", 399));
}

void registerBindark() {
    platform::runtime::registerLocalFunction(
        "qnt_calibration", EntryPoint(
                               "bindark",
                               [](int, const Args& a) -> Results {
                                   platform::runtime::checkArgumentCount(a.size(), 3, 3);
                                   const std::vector<double> d = recordNumbers(a[0]);
                                   const auto dcc1 =
                                       bindark(d, a[1].scalarValue(), a[2].scalarValue());
                                   return {dcc1 ? Value(*dcc1) : Value()};
                               },
                               3, 1, "qnt_calibration/bindark", 513));
}

void registerDeglitch() {
    platform::runtime::registerLocalFunction(
        "qnt_calibration", EntryPoint(
                               "deglitch",
                               [](int, const Args& a) -> Results {
                                   platform::runtime::checkArgumentCount(a.size(), 4, 4);
                                   const std::vector<double> sw = recordNumbers(a[0]);
                                   std::vector<double> d = recordNumbers(a[1]);
                                   deglitch(sw, d, a[2].scalarValue(), a[3].scalarValue());
                                   return {shaped(std::move(d), a[1])};
                               },
                               4, 1, "qnt_calibration/deglitch", 539));
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void qnt_calibration() {
    registerQntCalibration();
    registerQntOptCalibration();
    registerBindark();
    registerDeglitch();
}
}  // namespace entries

}  // namespace kelvara
