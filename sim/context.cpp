/*
 * Builds the calibration files of a simulated set of ocean-optics instruments and writes them,
 * with a context file that lists them, into a folder. standardContext turns the options into a
 * list of definition files, each made by a builder that appends sensor lines to a block through
 * the small add helpers. The order of those calls is the order of the fields in the frame, from
 * the header to the time tags. definitionText and contextText then render the result as
 * tab-separated rows, and writeContext stores them. Apart from the constant default wavelengths
 * nothing is shared between calls.
 */
#include "sim/context.h"

#include <charconv>
#include <stdexcept>

#include "platform/runtime/atomic_file.h"

namespace sim {

namespace {

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale: 412 gives 412, and 0.0001 gives 1e-04. That text is at most 24 characters
// long, so 64 are enough and the error code needs no check.
std::string number(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Makes a line with no delimiter, for fields of fixed width. Leaving out the coefficients means
// that no coefficient rows follow the line.
SensorLine line(std::string type, std::string id, std::string units, int bytes,
                std::string dataType, std::string fit,
                std::vector<std::vector<double>> coefficients = {}) {
    return {std::move(type),     std::move(id),  std::move(units),        bytes,
            std::move(dataType), std::move(fit), std::move(coefficients), std::nullopt};
}

// Makes a line for a field that a separator precedes in a text sentence. The delimiter keeps its
// single quotes, since definitionText copies it as it stands.
SensorLine field(std::string delimiter, std::string type, std::string units, int bytes,
                 std::string dataType, std::string fit,
                 std::vector<std::vector<double>> coefficients = {}) {
    SensorLine l = line(std::move(type), "NONE", std::move(units), bytes, std::move(dataType),
                        std::move(fit), std::move(coefficients));
    // Having a delimiter at all is what makes definitionText write the extra field row and the
    // coefficients in a telemetry definition.
    l.delimiter = std::move(delimiter);
    return l;
}

// Stands in for an empty wavelength list in the options. iopSensor reads entries 0, 2 and 4, so
// the list must keep at least five.
const std::vector<double> kWavelengths{412, 443, 490, 555, 665};

// The widths are fixed, so a frame name must have six characters and a serial four. Together they
// spell the frame tag, as SATHPR and 0001 make SATHPR0001. The header takes 6 + 4 + 0 + 1 + 10 =
// 21 bytes.
void addHeader(InstrumentBlock& b, const std::string& frameName, const std::string& serial,
               int rate) {
    b.lines.push_back(line("INSTRUMENT", frameName, "'Frame_Header'", 6, "AS", "NONE"));
    b.lines.push_back(line("SN", serial, "'code'", 4, "AS", "NONE"));
    // The rate travels in the id column and has a width of 0, so it describes the frame without
    // taking up bytes in it.
    b.lines.push_back(line("RATE", std::to_string(rate), "Hz", 0, "NONE", "NONE"));
    // One byte holds 256 values, so the count repeats after 256 frames, which at 6 Hz is about 43
    // seconds.
    b.lines.push_back(line("FRAME", "COUNTER", "'DN'", 1, "BU", "COUNT"));
    // Written as text: the bytes a binary count may hold leave too few counts for a clock.
    b.lines.push_back(line("TIMER", "NONE", "'sec'", 10, "AF", "POLYU", {{0, 1}}));
}

// OPTIC2: offset, scale, immersion. Each channel differs so tests can tell them apart; the
// scales put surface light near the top of the counts a frame may hold.
void addEd(InstrumentBlock& b, const std::vector<double>& wavelengths = kWavelengths) {
    // number writes a whole wavelength without a decimal point, so adding .0 turns 412 into 412.0.
    // Callers must therefore pass whole numbers. The third default channel, 490, gets offset 2068
    // and scale 0.017.
    for (std::size_t i = 0; i < wavelengths.size(); ++i)
        b.lines.push_back(line("ED", number(wavelengths[i]) + ".0", "'uW/cm^2/nm'", 2, "BU",
                               "OPTIC2", {{2048 + 10.0 * i, 0.015 + 1e-3 * i, 1.0}}));
}

// OPTIC3: offset, scale, immersion and the calibration integration time, with the integration
// time sensor the fit needs.
void addIntegratedRadiometer(InstrumentBlock& b, const std::string& kind, const std::string& units,
                             double immersion, double scale,
                             const std::vector<double>& wavelengths = kWavelengths) {
    // The line carries the same kind as its channels, which ties the time to them. One count is a
    // thousandth of a second, so 128 counts give 0.128, the calibration integration time in each
    // channel's last coefficient.
    b.lines.push_back(line("INTTIME", kind, "'sec'", 2, "BU", "POLYU", {{0, 0.001}}));
    for (std::size_t i = 0; i < wavelengths.size(); ++i)
        b.lines.push_back(line(kind, number(wavelengths[i]) + ".0", units, 2, "BU", "OPTIC3",
                               {{2000 + 5.0 * i, scale * (1 + 0.05 * i), immersion, 0.128}}));
}

// OPTIC2 channels of one kind for a radiometer looking through air.
void addAirRadiometer(InstrumentBlock& b, const std::string& kind, const std::string& units,
                      double scale) {
    // The immersion factor is 1.0, so nothing is corrected for water. For the fifth channel and a
    // scale of 1e-3 the coefficients are offset 1032 and scale 1.16e-3. The channels are the
    // default ones whatever wavelengths the options give.
    for (std::size_t i = 0; i < kWavelengths.size(); ++i)
        b.lines.push_back(line(kind, number(kWavelengths[i]) + ".0", units, 2, "BU", "OPTIC2",
                               {{1000 + 8.0 * i, scale * (1 + 0.04 * i), 1.0}}));
}

// The upwelling irradiance head: OPTIC2 in water, fine enough for the red channel's deep light.
void addEu(InstrumentBlock& b) {
    // The first channel's scale is 2.5e-4 against 0.015 for Ed, so one count is a step 60 times
    // finer.
    for (std::size_t i = 0; i < kWavelengths.size(); ++i)
        b.lines.push_back(line("EU", number(kWavelengths[i]) + ".0", "'uW/cm^2/nm'", 2, "BU",
                               "OPTIC2", {{1500 + 6.0 * i, 2.5e-4 + 1e-5 * i, 1.0}}));
}

// Water temperature (degrees Celsius) and conductivity (mS/cm) in thousandths.
void addCtd(InstrumentBlock& b) {
    // Two bytes hold counts up to 65535, so the range is -5 to 60.535 degrees, and 25000 counts
    // mean 20 degrees. The negative offset leaves room for water below zero.
    b.lines.push_back(line("T", "W", "'C'", 2, "BU", "POLYU", {{-5, 0.001}}));
    b.lines.push_back(line("COND", "NONE", "'mS/cm'", 2, "BU", "POLYU", {{0, 0.001}}));
}

void addAncillary(InstrumentBlock& b) {
    // The offset puts zero pressure at 300 counts, so readings slightly below zero can still be
    // held in unsigned counts. The top of the range is 1304.7 dbar.
    b.lines.push_back(line("PRES", "NONE", "'dbar'", 2, "BU", "POLYU", {{-6, 0.02}}));
    // Zero tilt is at 4000 counts, so tilts down to -10 degrees fit in the unsigned field.
    b.lines.push_back(line("TILT", "X", "'degrees'", 2, "BU", "POLYU", {{-10, 0.0025}}));
    b.lines.push_back(line("TILT", "Y", "'degrees'", 2, "BU", "POLYU", {{-10, 0.0025}}));
}

// Seven bytes with no fit, appended last in every block. In the GPS sentence they come after the
// terminator, so they are not part of the sentence itself.
void addTimeTags(InstrumentBlock& b) {
    b.lines.push_back(line("DATETAG", "NONE", "NONE", 3, "BU", "NONE"));
    b.lines.push_back(line("TIMETAG2", "NONE", "NONE", 4, "BU", "NONE"));
}

// The profiler's definition files: one combined frame, or a frame for each head and one for the
// pressure and tilt sensors, from which the heads take their depth.
std::vector<DefinitionFile> profilers(bool splitHeads, bool waterSensors,
                                      const std::vector<double>& ed,
                                      const std::vector<double>& lu) {
    // waterSensors has no effect in this branch. standardContext refuses that combination before
    // it gets here.
    if (splitHeads) {
        const auto head = [&](std::string file, std::string frame, std::string sensor, int rate) {
            DefinitionFile f{std::move(file),    "Profiler",     "Water", "FreeFall",
                             "LightAncCombined", frame + "0001", {},      {}};
            InstrumentBlock b;
            addHeader(b, frame, "0001", rate);
            // Any sensor name other than ED gets the LU channels, so a third kind of head needs
            // its own case here.
            if (sensor == "ED")
                addEd(b, ed);
            else
                addIntegratedRadiometer(b, "LU", "'uW/cm^2/nm/sr'", 1.75, 4e-4, lu);
            addTimeTags(b);
            f.blocks = {b};
            // The distances to the pressure sensor equal those of the combined frame, so splitting
            // the frames does not move the heads.
            f.sensors = {{sensor, {"0001"}, sensor == "ED" ? 0.25 : -0.32, 0.0}};
            return f;
        };
        // The sensor list stays empty, so contextText gives this file a CalFileName row but no
        // Head or DISTANCE rows.
        DefinitionFile anc{"PAN0001.cal", "Profiler",   "Water", "FreeFall",
                           "Anc",         "SATPAN0001", {},      {}};
        InstrumentBlock b;
        addHeader(b, "SATPAN", "0001", 6);
        addAncillary(b);
        addTimeTags(b);
        anc.blocks = {b};
        // The Lu head runs at 12 Hz and the pressure frames at 6 Hz. Frames can't be paired one to
        // one, so the depth of an Lu frame has to be found by time.
        return {head("PRO0001.cal", "SATHED", "ED", 6), head("PLU0001.cal", "SATHLU", "LU", 12),
                anc};
    }
    DefinitionFile f{"PRO0001.cal",      "Profiler",   "Water", "FreeFall",
                     "LightAncCombined", "SATHPR0001", {},      {}};
    InstrumentBlock b;
    addHeader(b, "SATHPR", "0001", 6);
    addEd(b, ed);
    addIntegratedRadiometer(b, "LU", "'uW/cm^2/nm/sr'", 1.75, 4e-4, lu);
    // Five two-byte channels, and below two more fields for temperature and conductivity, make the
    // frame 14 bytes longer and move the fields after them. Whatever writes the frames must use
    // the same option.
    if (waterSensors) addEu(b);
    addAncillary(b);
    if (waterSensors) addCtd(b);
    addTimeTags(b);
    f.blocks = {b};
    f.sensors = {{"ED", {"0001"}, 0.25, 0.0}, {"LU", {"0001"}, -0.32, 0.0}};
    // Beside the Ed head, so both see the light at one depth.
    if (waterSensors) f.sensors.push_back({"EU", {"0001"}, 0.25, 0.0});
    return {f};
}

// The shutter changes only the frame type. Tag, serial and channel layout stay the same, and the
// dark frames come under a definition of their own.
DefinitionFile reference(bool shutter, const std::vector<double>& wavelengths) {
    DefinitionFile f{
        "REF0002.cal", "Reference", "Air", "Surface", shutter ? "ShutterLight" : "LightAncCombined",
        "SATHSE0002",  {},          {}};
    InstrumentBlock b;
    addHeader(b, "SATHSE", "0002", 4);
    addIntegratedRadiometer(b, "ES", "'uW/cm^2/nm'", 1.0, 0.04, wavelengths);
    addTimeTags(b);
    f.blocks = {b};
    f.sensors = {{"ES", {"0002"}, 0.0, 0.0}};
    return f;
}

// The dark frames of the shutter reference: the same channels, calibrated alike.
DefinitionFile referenceDark() {
    // The different frame tag, SATHSD0002 against SATHSE0002, is what tells dark frames from light
    // ones. No sensors are listed, so the context file has no Head or DISTANCE rows for it.
    DefinitionFile f{"RED0002.cal", "Reference",  "Air", "Surface",
                     "ShutterDark", "SATHSD0002", {},    {}};
    InstrumentBlock b;
    addHeader(b, "SATHSD", "0002", 4);
    addIntegratedRadiometer(b, "ES", "'uW/cm^2/nm'", 1.0, 0.04);
    addTimeTags(b);
    f.blocks = {b};
    return f;
}

// An RMC sentence: $GPRMC,hhmmss.ss,A,ddmm.mmmm,N,dddmm.mmmm,W,knots,course,ddmmyy,,,A*hh
DefinitionFile gps(bool timeText, bool date) {
    // The .tdf name selects the delimited form in definitionText. The frame tag is the sentence
    // header alone, with no serial after it.
    DefinitionFile f{
        "GPS0003.tdf", "GPS", "Not Required", "Not Required", "Not Required", "$GPRMC", {}, {}};
    InstrumentBlock b;
    // Starts the sentence, so no separator comes before it and it is made with line. Every later
    // field up to the checksum names the separator in front of it.
    b.lines.push_back(line("VLF_INSTRUMENT", "$GPRMC", "''", 6, "AS", "NONE"));
    // The option changes only the data type, between text and a number in text. Width and fit stay
    // the same, so a reader must accept both forms of one time.
    b.lines.push_back(field("','", "UTCPOS", "'hhmmss'", 10, timeText ? "AS" : "AF", "GPSTIME"));
    b.lines.push_back(field("','", "STATUS", "NONE", 1, "AS", "NONE"));
    b.lines.push_back(field("','", "LATPOS", "'ddmm'", 10, "AF", "GPSPOS"));
    b.lines.push_back(field("','", "LATHEMI", "NONE", 1, "AS", "GPSHEMI"));
    b.lines.push_back(field("','", "LONPOS", "'dddmm'", 11, "AF", "GPSPOS"));
    b.lines.push_back(field("','", "LONHEMI", "NONE", 1, "AS", "GPSHEMI"));
    // RMC gives speed in knots, and the factor converts it to the stated unit: 10 knots become
    // 5.14444 m/s.
    b.lines.push_back(field("','", "SPEED", "'m/s'", 6, "AF", "POLYU", {{0, 0.514444}}));
    b.lines.push_back(field("','", "COURSE", "'degrees'", 6, "AF", "POLYU", {{0, 1}}));
    // Without a date the field disappears together with its comma, and the magnetic variation
    // follows the course directly. The sentence must be written to match, or each later field is
    // read one place off.
    if (date) b.lines.push_back(field("','", "DATE", "'ddmmyy'", 6, "AI", "DDMMYY"));
    b.lines.push_back(field("','", "MAGVAR", "'degrees'", 6, "AF", "NONE"));
    b.lines.push_back(field("','", "MAGHEMI", "NONE", 1, "AS", "NONE"));
    b.lines.push_back(field("','", "MODE", "NONE", 1, "AS", "NONE"));
    // An asterisk, not a comma, separates the checksum from the fields before it. The checksum is
    // two hexadecimal digits.
    b.lines.push_back(field("'*'", "NMEA_CHECKSUM", "NONE", 2, "AS", "NONE"));
    // The two bytes are the carriage return and line feed that end an NMEA sentence, with no
    // separator before them.
    b.lines.push_back(line("Terminator", "NONE", "NONE", 2, "AS", "NONE"));
    addTimeTags(b);
    f.blocks = {b};
    return f;
}

// Looks down at the sea surface (Lt) and up at the sky (Li) beside a deck irradiance head (Es).
DefinitionFile aboveWater() {
    DefinitionFile f{"DKS0004.cal",      "DKS",        "Air", "Surface",
                     "LightAncCombined", "SATDKS0004", {},    {}};
    InstrumentBlock b;
    addHeader(b, "SATDKS", "0004", 4);
    // The three kinds use the same offsets and differ in scale. At 555, for example, all have
    // offset 1024, with scales of 1.12e-3, 2.24e-3 and 0.0224.
    addAirRadiometer(b, "LT", "'uW/cm^2/nm/sr'", 1e-3);
    addAirRadiometer(b, "LI", "'uW/cm^2/nm/sr'", 2e-3);
    addAirRadiometer(b, "ES", "'uW/cm^2/nm'", 0.02);
    addTimeTags(b);
    f.blocks = {b};
    f.sensors = {
        {"LT", {"0004"}, 0.0, 0.0}, {"LI", {"0004"}, 0.0, 0.0}, {"ES", {"0004"}, 0.0, 0.0}};
    return f;
}

// Backscattering at three wavelengths and chlorophyll fluorescence; the free-falling sensor also
// has its own pressure port.
DefinitionFile iopSensor(const std::string& serial, const std::string& mode, bool pressure) {
    // Serial and frame name also form the file name and the tag: serial 0005 gives IOP0005.cal and
    // ECOIOP0005. Two sensors in one context therefore need different serials, or one file would
    // overwrite the other.
    DefinitionFile f{
        "IOP" + serial + ".cal", "ECO Series IOP", "Water", mode, "Anc", "ECOIOP" + serial, {}, {}};
    InstrumentBlock b;
    addHeader(b, "ECOIOP", serial, 4);
    // Taking every second default wavelength gives 412, 490 and 665. The offset grows with the
    // channel, so the reading is zero at about 50, 55 and 60 counts.
    for (std::size_t i = 0; i < 3; ++i)
        b.lines.push_back(line("BB", number(kWavelengths[i * 2]) + ".0", "'1/m/sr'", 2, "BU",
                               "POLYU", {{-1e-4 * (1 + 0.1 * static_cast<double>(i)), 2e-6}}));
    b.lines.push_back(line("FL", "CHL", "'ug/l'", 2, "BU", "POLYU", {{-0.05, 0.001}}));
    if (pressure) b.lines.push_back(line("PRES", "NONE", "'dbar'", 2, "BU", "POLYU", {{-6, 0.02}}));
    addTimeTags(b);
    f.blocks = {b};
    // With a pressure port the sensor is placed 0.1 from it. Without one there is no depth to
    // measure, so its place is a fixed distance of 1.0 from the surface.
    f.sensors = {{"BB", {serial}, pressure ? 0.1 : 0.0, pressure ? 0.0 : 1.0}};
    return f;
}

// Turbidity at 700 nm and the volume scattering at 117 degrees in a blue and a red channel.
DefinitionFile scatteringSensor() {
    // Differs from 0005 and 0006, which the other IOP sensors use, because both options may be on
    // together and the serial names the file.
    const std::string serial = "0007";
    DefinitionFile f{"IOP" + serial + ".cal",
                     "ECO Series IOP",
                     "Water",
                     "FreeFall",
                     "Anc",
                     "ECOIOP" + serial,
                     {},
                     {}};
    InstrumentBlock b;
    addHeader(b, "ECOIOP", serial, 4);
    b.lines.push_back(line("NTU", "700.0", "'NTU'", 2, "BU", "POLYU", {{0, 1e-4}}));
    b.lines.push_back(line("BETA_BLUE", "470.0", "'1/m/sr'", 2, "BU", "POLYU", {{0, 1e-7}}));
    b.lines.push_back(line("BETA_RED", "700.0", "'1/m/sr'", 2, "BU", "POLYU", {{0, 1e-7}}));
    addTimeTags(b);
    f.blocks = {b};
    // Only NTU is listed, so the context file places the turbidity channel and has no rows for the
    // two scattering channels. The frame carries no pressure line, while the profiler's combined
    // frame does.
    f.sensors = {{"NTU", {serial}, 0.1, 0.0}};
    return f;
}

// Writes seven columns. The sixth tells a reader how many coefficient rows follow, so it must
// equal the number the caller then writes. It is passed in because a telemetry definition may
// write fewer rows than the line holds.
std::string tags(const SensorLine& l, int coefficientRows) {
    return l.type + "\t" + l.id + "\t" + l.units + "\t" + std::to_string(l.bytes) + "\t" +
           l.dataType + "\t" + std::to_string(coefficientRows) + "\t" + l.fit;
}

// Text already in out marks every value but the first, which works because number never returns an
// empty string.
std::string numbers(const std::vector<double>& row) {
    std::string out;
    for (double v : row) {
        if (!out.empty()) out += '\t';
        out += number(v);
    }
    return out;
}

}  // namespace

// Accepts the extension in all lower or all upper case only. A name ending in .Tdf is treated as a
// calibration file.
bool DefinitionFile::isTelemetryDefinition() const {
    return name.size() >= 4 && (name.ends_with(".tdf") || name.ends_with(".TDF"));
}

Context standardContext(const ContextOptions& options) {
    // The split layout has no place for the water sensors. Throwing stops a caller from getting a
    // context that silently lacks them.
    if (options.waterSensors && options.splitProfilerHeads)
        throw std::invalid_argument("the water sensors need the combined profiler frame");
    // An empty list in the options means the default wavelengths. The lambda returns a copy, so
    // the result does not depend on the options' lifetime.
    const auto orStandard = [](const std::vector<double>& w) {
        return w.empty() ? kWavelengths : w;
    };
    Context c{options.name, "In Water", "sea water",
              profilers(options.splitProfilerHeads, options.waterSensors,
                        orStandard(options.edWavelengths), orStandard(options.luWavelengths))};
    // The order of the files here is the order of their rows in the context file. With no extra
    // options there are three: profiler, reference and GPS. Split heads make it five.
    c.files.push_back(reference(options.shutterReference, orStandard(options.esWavelengths)));
    if (options.shutterReference) c.files.push_back(referenceDark());
    c.files.push_back(gps(options.gpsTimeText, options.gpsDate));
    if (options.aboveWaterAndIop) {
        c.files.push_back(aboveWater());
        c.files.push_back(iopSensor("0005", "Surface", false));
        c.files.push_back(iopSensor("0006", "FreeFall", true));
    }
    if (options.waterSensors) c.files.push_back(scatteringSensor());
    return c;
}

std::string definitionText(const DefinitionFile& file, LineEnd lineEnd) {
    const std::string eol = lineEnd == LineEnd::CRLF ? "\r\n" : "\n";
    const bool tdf = file.isTelemetryDefinition();
    std::string out =
        "# " + file.instrumentType + " " + file.frameTag + ", written by kelvara-sim" + eol;
    for (const auto& block : file.blocks) {
        for (const auto& l : block.lines) {
            if (tdf) {
                // A delimited field takes two tag rows, one for the separator and one for the
                // value. For the speed these are field, NONE, ',', 6, AS, 0, NONE and then SPEED,
                // NONE, 'm/s', 6, AF, 1, POLYU, followed by the coefficients 0 and 0.514444.
                if (l.delimiter)
                    out += "field\tNONE\t" + *l.delimiter + "\t" + std::to_string(l.bytes) +
                           "\tAS\t0\tNONE" + eol;
                // Decided once, so that the row count in the tag row and the row written after it
                // agree. Only the first coefficient row is written in this form.
                const bool withRow = l.delimiter && !l.coefficients.empty();
                out += tags(l, withRow ? 1 : 0) + eol;
                if (withRow) out += numbers(l.coefficients.front()) + eol;
            } else {
                out += tags(l, static_cast<int>(l.coefficients.size())) + eol;
                for (const auto& row : l.coefficients) out += numbers(row) + eol;
            }
        }
        // An empty line closes each block, the last one included.
        out += eol;
    }
    return out;
}

std::string contextText(const Context& context, LineEnd lineEnd) {
    const std::string eol = lineEnd == LineEnd::CRLF ? "\r\n" : "\n";
    const auto row = [&](std::initializer_list<std::string> fields) {
        std::string r;
        // The tab is left out while r is empty. This relies on the first field having text, which
        // holds because every row starts with its keyword.
        for (const auto& f : fields) r += (r.empty() ? "" : "\t") + f;
        return r + eol;
    };
    std::string out =
        row({"PressureTare", context.pressureTare}) + row({"WaterMedium", context.waterMedium});
    // Three separate passes keep rows of one kind together: all files, then all heads, then all
    // distances. The file name is repeated in the later rows and links them to their file.
    for (const auto& f : context.files)
        out += row({"CalFileName", f.name, f.instrumentType, f.immersion, f.measurementMode,
                    f.frameType, f.frameTag});
    for (const auto& f : context.files)
        for (const auto& s : f.sensors)
            for (const auto& h : s.heads) out += row({"Head", f.name, s.name, "1", "1", h, "DY"});
    for (const auto& f : context.files)
        for (const auto& s : f.sensors) {
            // Each sensor gets both a Pressure and a Surface row, even when a distance is 0. The
            // Lu head of the combined profiler gives DISTANCE, PRO0001.cal, Pressure, LU, 1, 1,
            // -0.32.
            out +=
                row({"DISTANCE", f.name, "Pressure", s.name, "1", "1", number(s.pressureDistance)});
            out +=
                row({"DISTANCE", f.name, "Surface", s.name, "1", "1", number(s.surfaceDistance)});
        }
    return out;
}

// An existing folder is accepted, and files of the same name are written again. If the folder
// can't be created, create_directories throws and nothing is written.
void writeContext(const Context& context, const std::filesystem::path& folder, LineEnd lineEnd) {
    std::filesystem::create_directories(folder);
    for (const auto& f : context.files)
        platform::runtime::writeWholeFile(folder / f.name, definitionText(f, lineEnd));
    // Written last, so the definition files it names have been written before it. The context's
    // name becomes the file name, so it must be valid as one.
    platform::runtime::writeWholeFile(folder / (context.name + ".cfs"),
                                      contextText(context, lineEnd));
}

}  // namespace sim
