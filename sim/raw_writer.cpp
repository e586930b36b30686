#include "sim/raw_writer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace sim {

// A warm mixed layer over cooler, slightly fresher water.
double waterTemperature(double z) {
    return 18 - 0.4 * z;
}
double waterConductivity(double z) {
    return 45 - 0.5 * z;
}
// Particles settle: turbidity and scattering grow with depth, in step so that binning keeps
// them.
double turbidity(double z) {
    return 0.6 + 0.08 * z;
}
double volumeScattering(double wavelength, double z) {
    return 1.2e-3 * (470 / wavelength) * (1 + 0.06 * z);
}

namespace {

bool isTimeTag(const std::string& type) {
    return type == "DATETAG" || type == "TIMETAG2";
}

void appendBigEndian(std::string& out, std::uint64_t v, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k)
        out.push_back(static_cast<char>((v >> (8 * (width - 1 - k))) & 0xFF));
}

std::string headerFrame(const std::string& value, const std::string& tag) {
    std::string f = "QNTHDR " + value + " (" + tag + ")";
    if (f.size() > kHeaderFrameLength - 2) throw std::runtime_error("header entry too long");
    f.resize(kHeaderFrameLength - 2, ' ');
    return f + "\r\n";
}

// Counts whose every byte stays below '$' (0x24), so no frame marker, tag or CR LF pair can turn
// up inside a binary field.
std::uint64_t counts(std::size_t frame, std::size_t field, std::size_t width, std::size_t seed) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < width; ++k)
        v = (v << 8) | ((seed * 5 + frame * 3 + field * 11 + k * 7) % 13 + (k == 0 ? 1 : 20));
    return v;
}

// The count nearest to `target` that a field of `width` bytes holds. A binary field may hold any
// byte, as a real instrument writes them, except a zero leading byte; the sample's values never
// spell a frame tag (a test checks it). A tie goes to the smaller count.
std::uint64_t nearestCount(double target, std::size_t width) {
    if (width == 0) return 0;
    const double lowest = std::ldexp(1.0, 8 * static_cast<int>(width - 1));
    const double highest = std::ldexp(1.0, 8 * static_cast<int>(width)) - 1;
    return static_cast<std::uint64_t>(std::clamp(std::ceil(target - 0.5), lowest, highest));
}

// The cast every recording holds: the profiler falls from 1 m at 0.6 m/s through light that
// decays exponentially with depth; the reference sees the sky above.
constexpr std::array<double, 5> kEd0{95, 110, 110, 105, 80};          // uW/cm^2/nm at the surface
constexpr std::array<double, 5> kLu0{1.6, 1.9, 2.0, 1.4, 0.5};        // uW/cm^2/nm/sr
constexpr std::array<double, 5> kKd{0.035, 0.03, 0.025, 0.07, 0.45};  // 1/m
constexpr std::array<double, 5> kEu0{5.0, 6.0, 6.4, 4.5, 1.6};        // uW/cm^2/nm
constexpr std::array<double, 5> kLi{7.5, 7.0, 6.0, 4.0, 2.0};         // sky radiance
// Of the sky radiance the sea surface reflects into the above-water radiometer.
constexpr double kSurfaceReflectance = 0.028;

// The ship's position at the first GPS fix, as the sentences spell it (ddmm.mmm, dddmm.mmm); the
// ship drifts north-west from there.
constexpr double kLatitudeDdmm = 4807.038, kLongitudeDdmm = 1131.0;

constexpr double kHaulSpeed = 2;  // m/s

}  // namespace

// It falls from 1 m after any soak at the surface, and in a multicast record is hauled back up
// after each drop.
double castDepth(const RawRecording& r, double elapsed) {
    elapsed = std::max(0.0, elapsed - r.soakSeconds);
    if (r.drops <= 1) return 1.0 + r.fallSpeed * elapsed;
    const double t = std::fmod(elapsed, dropPeriod(r));
    if (t <= r.dropSeconds) return 1.0 + r.fallSpeed * t;
    return 1.0 + r.fallSpeed * r.dropSeconds - kHaulSpeed * (t - r.dropSeconds);
}

namespace {

// The value the cast gives channel `channel` of a field kind at `elapsed` seconds and depth `z`,
// in the field's units; nothing for the kinds the cast does not model. The sun's light scales by
// `light` (1 for a steady sky).
std::optional<double> castValue(const SensorLine& l, std::size_t channel, double elapsed, double z,
                                bool inWater, bool tilted, double light = 1,
                                bool spectral = false) {
    const std::size_t w = std::min(channel, kKd.size() - 1);
    if (spectral && (l.type == "ED" || l.type == "LU" || l.type == "ES")) {
        const CastLight s = spectralLight(std::stod(l.id));
        if (l.type == "ED") return light * s.Ed0 * std::exp(-s.K * z);
        if (l.type == "LU") return light * s.Lu0 * std::exp(-s.K * z);
        return light * s.Ed0 * (1 + 0.02 * std::sin(elapsed));
    }
    if (l.type == "TIMER") return 70 * 3600.0 + elapsed;  // the instrument's time since power-on
    if (l.type == "INTTIME") return inWater ? 0.25 * std::exp(0.05 * z) : 0.3;
    if (l.type == "ED") return light * kEd0[w] * std::exp(-kKd[w] * z);
    if (l.type == "LU") return light * kLu0[w] * std::exp(-kKd[w] * z);
    if (l.type == "EU") return light * kEu0[w] * std::exp(-kKd[w] * z);
    if (l.type == "T") return waterTemperature(z);
    if (l.type == "COND") return waterConductivity(z);
    if (l.type == "NTU") return turbidity(z);
    if (l.type == "BETA_BLUE") return volumeScattering(470, z);
    if (l.type == "BETA_RED") return volumeScattering(700, z);
    if (l.type == "ES") return light * kEd0[w] * (1 + 0.02 * std::sin(elapsed));
    if (l.type == "LI") return kLi[w] * (1 + 0.03 * std::sin(0.9 * elapsed));
    if (l.type == "LT")
        return kSurfaceReflectance * kLi[w] * (1 + 0.03 * std::sin(0.9 * elapsed)) +
               kSurfaceTransmittance * kLu0[w];
    // Backscattering rises and fluorescence peaks in a chlorophyll layer at 5 m.
    if (l.type == "BB")
        return (0.002 + 5e-4 * static_cast<double>(channel)) * (1 + 0.05 * z) *
               (1 + 0.02 * std::sin(elapsed));
    if (l.type == "FL")
        return 0.4 + 0.6 * std::exp(-(z - 5) * (z - 5) / 4) + 0.02 * std::sin(elapsed);
    if (l.type == "PRES") return z;
    if (l.type == "TILT" && l.id == "X" && tilted) return 10.0;
    if (l.type == "TILT")
        return l.id == "X" ? 1.5 * std::sin(0.7 * elapsed) : -std::cos(0.5 * elapsed);
    return std::nullopt;
}

}  // namespace

double shutterDark(std::size_t channel, double elapsed) {
    const double w = static_cast<double>(std::min(channel, kKd.size() - 1));
    return (1.5 + 0.2 * w) * (1 + 0.25 * std::sin(2 * std::numbers::pi * elapsed / 60));
}

CastLight castLight(std::size_t channel) {
    const std::size_t w = std::min(channel, kKd.size() - 1);
    return {kEd0[w], kLu0[w], kKd[w], kEu0[w], kSurfaceTransmittance * kLu0[w]};
}

CastLight spectralLight(double wavelength) {
    const double d = wavelength - 400;
    const double lu0 = 2.0 - 1e-5 * (wavelength - 480) * (wavelength - 480);
    return {90 + 0.1 * d - 2e-4 * d * d, lu0, 0.02 + 4e-6 * (wavelength - 450) * (wavelength - 450),
            3.2 * lu0, kSurfaceTransmittance * lu0};
}

double recordedAttenuation(std::size_t channel, double lightDriftPerSecond) {
    return castLight(channel).K - lightDriftPerSecond / kProfilerFallSpeed;
}

namespace {

// "ddmm.mmm" as degrees, blank, minutes and the hemisphere: 48 07.038 N.
std::string positionText(double ddmm, char hemisphere) {
    const double degrees = std::floor(ddmm / 100);
    char text[48];
    std::snprintf(text, sizeof text, "%.0f %06.3f %c", degrees, ddmm - 100 * degrees, hemisphere);
    return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> stationMetadata(const RawRecording& r) {
    return {{"INVESTIGATOR", "Mira Santos,Jon Ekberg"},
            {"AFFILIATION", "Coastal Optics Laboratory"},
            {"CONTACT", "mira.santos@example.org"},
            {"EXPERIMENT", "Synthetic Shelf Survey"},
            {"CRUISE-ID", "SIM01"},
            {"STATION-ID", "ST" + std::to_string(r.seed + 1)},
            {"LATITUDE", positionText(kLatitudeDdmm, 'N')},
            {"LONGITUDE", positionText(kLongitudeDdmm, 'W')},
            {"CLOUD_PERCENT", "20"},
            {"WAVE_HEIGHT", "0.5"},
            {"WIND_SPEED", "4.2"}};
}

namespace {

// The counts a glitch puts into the profiler's pressure field at `frame`, if any.
std::optional<std::uint64_t> pressureGlitchAt(const RawRecording& r, const DefinitionFile& f,
                                              const SensorLine& l, std::size_t frame) {
    if (l.type != "PRES" || f.instrumentType != "Profiler") return std::nullopt;
    for (const RawRecording::PressureGlitch& g : r.pressureGlitches)
        if (g.frame == frame) return g.counts;
    return std::nullopt;
}

// The light kinds a shutter head's dark frames record the dark signal of.
bool radiometerKind(const std::string& type) {
    for (const char* kind : {"ED", "LU", "EU", "ES", "LI", "LT"})
        if (type == kind) return true;
    return false;
}

// A soaking profiler floats on its side; a tilted cast leans after it leaves and near the bottom.
bool tiltedAt(const RawRecording& r, double elapsed) {
    if (elapsed < r.soakSeconds) return true;
    const double last = r.cycleSeconds * static_cast<double>(r.cycles ? r.cycles - 1 : 0);
    return r.tiltedSeconds > 0 && (elapsed < r.tiltedSeconds || elapsed > last - r.tiltedSeconds);
}

// Count -> value in the field's units as the field's calibration line defines it, for the fits
// the cast uses; counts stay counts otherwise. `inttime` is the frame's integration time (s).
struct Response {
    double gain = 1, shift = 0;
    double of(std::uint64_t count) const { return gain * static_cast<double>(count) + shift; }
};
Response response(const DefinitionFile& f, const SensorLine& l, double inttime) {
    const std::vector<double> c =
        l.coefficients.empty() ? std::vector<double>{} : l.coefficients.front();
    // In air the immersion coefficient does not apply.
    const double immersion = f.immersion == "Air" || c.size() < 3 ? 1 : c[2];
    if (l.fit == "POLYU" && c.size() == 2) return {c[1], c[0]};
    double gain = 0;
    if (l.fit == "OPTIC2" && c.size() == 3) gain = c[1] * immersion;
    if (l.fit == "OPTIC3" && c.size() == 4) gain = c[1] * immersion * c[3] / inttime;
    if (gain == 0) return {};
    return {gain, -gain * c[0]};
}

// What a sentence field's text stands for, as its definition line reads it. Time and position
// fits turn text into seconds and degrees; a field read as a number keeps that number.
std::optional<double> textValue(const SensorLine& l, const std::string& t) {
    // An empty field (a receiver without a fix) stands for no value.
    if (t.empty()) return std::numeric_limits<double>::quiet_NaN();
    if ((l.fit == "GPSTIME" || l.fit == "GPSPOS") && l.dataType != "AS") return std::stod(t);
    if (l.fit == "GPSTIME")
        return std::stod(t.substr(0, 2)) * 3600 + std::stod(t.substr(2, 2)) * 60 +
               std::stod(t.substr(4));
    if (l.fit == "GPSPOS") {
        const double v = std::stod(t), degrees = std::floor(v / 100);
        return degrees + (v - degrees * 100) / 60;
    }
    if (l.fit == "GPSHEMI") return t == "N" || t == "E" ? 1 : -1;
    if (l.fit == "DDMMYY") return std::stod(t);
    if (l.fit == "POLYU" && !l.coefficients.empty() && l.coefficients.front().size() == 2)
        return l.coefficients.front()[0] + l.coefficients.front()[1] * std::stod(t);
    return std::nullopt;
}

std::string fixed(double v, int decimals, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0*.*f", width, decimals, v);
    return buf;
}

struct Stamp {
    double datetag, timetag2;
};

Stamp stampAt(const RawRecording& r, double seconds) {
    const double day = std::floor(seconds / 86400);
    double s = seconds - day * 86400;
    const double h = std::floor(s / 3600);
    s -= h * 3600;
    const double m = std::floor(s / 60);
    s -= m * 60;
    const double ms = std::round(s * 1000);
    // The day of its own year: a recording may run past the year's end.
    namespace ch = std::chrono;
    const ch::sys_days date = ch::sys_days(ch::year(r.year) / ch::January / 1) +
                              ch::days(r.dayOfYear - 1 + static_cast<int>(day));
    const ch::year_month_day ymd(date);
    const auto dayOfYear = (date - ch::sys_days(ymd.year() / ch::January / 1)).count() + 1;
    return {static_cast<int>(ymd.year()) * 1000.0 + static_cast<double>(dayOfYear),
            h * 1e7 + m * 1e5 + ms};
}

// "ddmmyy" of day `dayOfYear` (1-based, may run past the year's end) of `year`.
std::string ddmmyy(int year, int dayOfYear) {
    const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    for (;;) {
        const int days = leap(year) ? 366 : 365;
        if (dayOfYear <= days) break;
        dayOfYear -= days;
        ++year;
    }
    const int lengths[] = {31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    while (dayOfYear > lengths[month]) dayOfYear -= lengths[month++];
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", dayOfYear, month + 1, year % 100);
    return buf;
}

// An RMC sentence's fields at `seconds` after the start of the recording's day.
std::vector<std::pair<std::string, std::string>> rmcFields(std::size_t n, double seconds, int year,
                                                           int dayOfYear) {
    const double tod = seconds - 86400 * std::floor(seconds / 86400);  // the day before: < 0
    const int h = static_cast<int>(tod / 3600), m = static_cast<int>(std::fmod(tod, 3600) / 60);
    const double s = std::fmod(tod, 60);
    char utc[32];
    std::snprintf(utc, sizeof utc, "%02d%02d%05.2f", h, m, s);
    return {{"UTCPOS", utc},
            {"STATUS", "A"},
            {"LATPOS", fixed(kLatitudeDdmm + 0.001 * static_cast<double>(n), 4, 9)},
            {"LATHEMI", "N"},
            {"LONPOS", fixed(kLongitudeDdmm + 0.002 * static_cast<double>(n), 4, 10)},
            {"LONHEMI", "W"},
            {"SPEED", fixed(0.5 + 0.1 * static_cast<double>(n % 7), 1, 5)},
            {"COURSE", fixed(54.7, 1, 5)},
            {"DATE", ddmmyy(year, dayOfYear + static_cast<int>(std::floor(seconds / 86400)))},
            {"MAGVAR", fixed(3.1, 1, 5)},
            {"MAGHEMI", "E"},
            {"MODE", "A"}};
}

// The fields of the sentence that the GPS definition `f` reads, in its order.
std::vector<std::pair<std::string, std::string>> gpsFields(const DefinitionFile& f, std::size_t n,
                                                           double seconds, int year = 2008,
                                                           int dayOfYear = 67) {
    std::vector<std::pair<std::string, std::string>> fields =
        rmcFields(n, seconds, year, dayOfYear);
    const std::vector<SensorLine>& lines = f.blocks.front().lines;
    std::erase_if(fields, [&](const auto& field) {
        return std::none_of(lines.begin(), lines.end(),
                            [&](const SensorLine& l) { return l.type == field.first; });
    });
    return fields;
}

std::string checksum(const std::string& body) {
    unsigned char c = 0;
    for (char ch : body) c ^= static_cast<unsigned char>(ch);
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", c);
    return buf;
}

}  // namespace

std::string loggerTimeStamp(int year, int dayOfYear, double seconds) {
    namespace ch = std::chrono;
    const double whole = std::floor(seconds);
    const double days = std::floor(whole / 86400);
    const ch::sys_days day = ch::sys_days(ch::year(year) / ch::January / 1) +
                             ch::days(dayOfYear - 1 + static_cast<int>(days));
    const ch::year_month_day date(day);
    const auto tod = static_cast<int>(whole - days * 86400);
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(
        text, sizeof text, "%s %s %02u %02d:%02d:%02d %d", weekdays[ch::weekday(day).c_encoding()],
        months[static_cast<unsigned>(date.month()) - 1], static_cast<unsigned>(date.day()),
        tod / 3600, tod / 60 % 60, tod % 60, static_cast<int>(date.year()));
    return text;
}

double dropPeriod(const RawRecording& r) {
    return r.dropSeconds * (1 + r.fallSpeed / kHaulSpeed);
}

Context loggerContext(const ContextOptions& options) {
    Context c = standardContext(options);
    for (auto& f : c.files)
        for (auto& b : f.blocks) {
            // Kept, the stamps are read as the counts the logger appends to the other frames.
            if (f.isTelemetryDefinition() && options.gpsLoggerStamps) {
                for (SensorLine& l : b.lines)
                    if (isTimeTag(l.type)) l.fit = "COUNT";
                continue;
            }
            std::erase_if(b.lines, [](const SensorLine& l) { return isTimeTag(l.type); });
        }
    return c;
}

std::string rawRecording(const Context& context, const RawRecording& r, WrittenRecording* w) {
    std::string out;
    if (w) *w = {};
    if (r.headerFrames) {
        // The logger's time stamp and mode, then what the operator entered for the station.
        std::vector<std::pair<std::string, std::string>> header{{"TIME-STAMP", r.timeStamp},
                                                                {"MODE", "LOGGER"}};
        for (auto& entry : stationMetadata(r)) header.push_back(std::move(entry));
        if (!r.pressureTare.empty()) header.emplace_back("PRESSURE-TARE", r.pressureTare);
        if (r.loggerStamps) {
            header.emplace_back("DATETAG", "ON");
            header.emplace_back("TIMETAG2", "ON");
        }
        for (const auto& [tag, value] : header) out += headerFrame(value, tag);
        if (w) w->header = header;
    }
    std::vector<const DefinitionFile*> files;
    for (const auto& f : context.files) files.push_back(&f);
    // A GPS sentence is followed by the logger's stamps where its definition has their fields.
    const auto stampedSentences = [&](const DefinitionFile& f) {
        return r.loggerStamps &&
               std::any_of(f.blocks.front().lines.begin(), f.blocks.front().lines.end(),
                           [](const SensorLine& l) { return isTimeTag(l.type); });
    };
    // The logger's date and time stamps of a frame at `seconds`, as fields `at` and `at` + 1.
    const auto appendStamps = [&](double seconds, WrittenInstrument* wi, std::size_t at) {
        const Stamp stamp = stampAt(r, seconds);
        appendBigEndian(out, static_cast<std::uint64_t>(stamp.datetag), 3);
        appendBigEndian(out, static_cast<std::uint64_t>(stamp.timetag2), 4);
        if (!wi) return;
        for (const auto& [k, v] :
             {std::pair{at, stamp.datetag}, std::pair{at + 1, stamp.timetag2}}) {
            wi->fields[k].numbers.push_back(v);
            wi->fields[k].physical.push_back(v);
        }
    };
    if (w) {
        for (const auto* f : files) {
            WrittenInstrument wi;
            wi.frameTag = f->frameTag;
            if (f->isTelemetryDefinition()) {
                for (const auto& [name, value] : gpsFields(*f, 0, 0))
                    wi.fields.push_back({name, {}, {}, {}});
                if (stampedSentences(*f)) {
                    wi.fields.push_back({"DATETAG", {}, {}, {}});
                    wi.fields.push_back({"TIMETAG2", {}, {}, {}});
                }
            } else {
                for (const auto& l : f->blocks.front().lines)
                    if (l.bytes > 0) wi.fields.push_back({l.type, {}, {}, {}});
                if (r.loggerStamps) {
                    wi.fields.push_back({"DATETAG", {}, {}, {}});
                    wi.fields.push_back({"TIMETAG2", {}, {}, {}});
                }
            }
            w->instruments.push_back(std::move(wi));
        }
    }
    std::size_t sentences = 0;
    for (std::size_t frame = 0; frame < r.cycles; ++frame) {
        if (frame >= r.lostFrom && frame - r.lostFrom < r.lostCycles) continue;
        const double seconds = r.startSeconds + r.cycleSeconds * static_cast<double>(frame);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const DefinitionFile& f = *files[i];
            WrittenInstrument* wi = w ? &w->instruments[i] : nullptr;
            if (f.isTelemetryDefinition()) {
                if (frame % r.gpsEvery != 0) continue;
                if (wi) wi->startPositions.push_back(static_cast<double>(out.size() + 1));
                std::string body = f.frameTag;
                auto fields =
                    gpsFields(f, sentences++, seconds + r.gpsClockAhead, r.year, r.dayOfYear);
                if (seconds - r.startSeconds < r.gpsLockSeconds)
                    for (auto& [name, value] : fields)
                        value = name == "STATUS" ? "V" : name == "MODE" ? "N" : "";
                for (std::size_t k = 0; k < fields.size(); ++k) {
                    body += "," + fields[k].second;
                    if (!wi) continue;
                    wi->fields[k].texts.push_back(fields[k].second);
                    const auto line = std::find_if(
                        f.blocks.front().lines.begin(), f.blocks.front().lines.end(),
                        [&](const SensorLine& l) { return l.type == fields[k].first; });
                    if (line == f.blocks.front().lines.end()) continue;
                    if (const auto v = textValue(*line, fields[k].second))
                        wi->fields[k].physical.push_back(*v);
                }
                out += body + "*" + checksum(body.substr(1)) + "\r\n";
                if (stampedSentences(f)) appendStamps(seconds, wi, fields.size());
                continue;
            }
            const bool dark = f.frameType == "ShutterDark", light = f.frameType == "ShutterLight";
            if (dark && frame % kShutterDarkCycles != 0) continue;
            if (wi) wi->startPositions.push_back(static_cast<double>(out.size() + 1));
            std::size_t field = 0;
            std::map<std::string, std::size_t> channels;  // of each kind so far in this frame
            std::map<std::string, double> inttime;        // by the kind it serves
            const double elapsed = r.cycleSeconds * static_cast<double>(frame);
            // Surface instruments stay at 1 m while the profiler falls.
            const double z = f.measurementMode == "Surface" ? 1.0 : castDepth(r, elapsed);
            for (const auto& l : f.blocks.front().lines) {
                if (l.bytes <= 0) continue;
                const std::size_t width = static_cast<std::size_t>(l.bytes);
                if (l.dataType == "AS") {
                    // The instrument name and its serial number: together the frame tag.
                    std::string text = l.id;
                    text.resize(width, ' ');
                    out += text;
                    if (wi) wi->fields[field].texts.push_back(text);
                } else if (l.dataType == "AF") {
                    // A restarted timer counts from the start of its acquisition sequence.
                    const double value =
                        l.type == "TIMER" && r.timerRestartCycles > 0
                            ? r.cycleSeconds * static_cast<double>(frame % r.timerRestartCycles)
                            : castValue(l, 0, elapsed, z, f.immersion != "Air", false).value_or(0);
                    const std::string text = fixed(value, 3, static_cast<int>(width));
                    out += text;
                    if (wi) {
                        wi->fields[field].texts.push_back(text);
                        wi->fields[field].numbers.push_back(std::stod(text));
                        wi->fields[field].physical.push_back(std::stod(text));
                    }
                } else {
                    std::uint64_t v = counts(frame, field, width, r.seed);
                    Response resp;
                    const std::size_t channel = channels[l.type]++;
                    if (l.type == "FRAME") {
                        v = frame % 36;
                    } else if (const auto glitch = pressureGlitchAt(r, f, l, frame)) {
                        resp = response(f, l, 1);
                        v = *glitch;
                    } else if (auto target = castValue(l, channel, elapsed, z, f.immersion != "Air",
                                                       tiltedAt(r, elapsed),
                                                       1 + r.lightDriftPerSecond * elapsed,
                                                       r.spectralLight)) {
                        // A shutter head's light frames hold its dark signal too; its dark frames
                        // hold only that.
                        if ((light || dark) && radiometerKind(l.type))
                            *target = (light ? *target : 0) + shutterDark(channel, elapsed);
                        if (l.type == "PRES" && f.instrumentType == "Profiler" &&
                            frame >= r.pressureStepCycle)
                            *target += r.pressureStep;
                        const auto it = inttime.find(l.type);
                        resp = response(f, l, it == inttime.end() ? 1 : it->second);
                        v = nearestCount((*target - resp.shift) / resp.gain, width);
                        if (l.type == "INTTIME") inttime[l.id] = resp.of(v);
                    }
                    appendBigEndian(out, v, width);
                    if (wi) {
                        wi->fields[field].numbers.push_back(static_cast<double>(v));
                        wi->fields[field].physical.push_back(resp.of(v));
                    }
                }
                ++field;
            }
            if (r.loggerStamps) appendStamps(seconds, wi, field);
        }
    }
    return out;
}

std::string loggerFile(const Context& context, const std::vector<RawRecording>& recordings,
                       std::vector<WrittenRecording>* written) {
    std::string out;
    if (written) written->assign(recordings.size(), {});
    for (std::size_t k = 0; k < recordings.size(); ++k)
        out += rawRecording(context, recordings[k], written ? &(*written)[k] : nullptr);
    return out;
}

std::vector<RawRecording> recordingsOfSize(const Context& context, std::size_t bytes,
                                           std::size_t recordingBytes) {
    RawRecording probe;
    probe.cycles = 100;
    const std::size_t perCycle = rawRecording(context, probe).size() / probe.cycles + 1;
    std::vector<RawRecording> out;
    for (std::size_t total = 0, k = 0; total < bytes; ++k) {
        RawRecording r;
        r.seed = k;
        // One recording a day, the days running on into the following years, so that a long
        // file never goes back in time.
        r.year = 2008 + static_cast<int>(k / 365);
        r.dayOfYear = 1 + static_cast<int>(k % 365);
        r.cycles = std::max<std::size_t>(1, recordingBytes / perCycle);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "Day %03d %02zu 14:05:%02zu %d", r.dayOfYear, k % 100,
                      k % 60, r.year);
        r.timeStamp = stamp;
        r.startSeconds = 14 * 3600 + 5 * 60 + static_cast<double>(k % 60);
        total += perCycle * r.cycles;
        out.push_back(r);
    }
    return out;
}

}  // namespace sim
