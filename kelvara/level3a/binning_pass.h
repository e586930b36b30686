// The middle of the Level 3a step: radiance channels kept where their instrument's irradiance
// reaches, irradiance moved onto those wavelengths, hyperspectral tables put on the wavelength
// grid and every table averaged into bins, in place in the record.
#pragma once

#include <string>
#include <vector>

#include "kelvara/level3a/level3a_record.h"

namespace kelvara::level3a {

// The wavelengths (nm) one irradiance table measured, from its shortest to its longest.
struct WavelengthSpan {
    double shortest = 0, longest = 0;
    bool holds(double wavelength) const { return wavelength >= shortest && wavelength <= longest; }
};

// Per instrument (in record order): whether it has a radiance sensor that irradiance is matched
// to, the spans of its irradiance tables, and the channels of its last radiance table once
// matched; and the channels the irradiance of an instrument without radiance of its own (a
// surface reference) is put on: those of the last Lu table, else of the last radiance table.
struct ChannelPlan {
    std::vector<bool> radiance_found;
    std::vector<std::vector<WavelengthSpan>> irradiance_spans;
    std::vector<std::vector<double>> rad_wavelengths;
    std::vector<double> shared_wavelengths;
};

// The radiance sensors and irradiance spans of each instrument; prints whether any instrument
// has a radiance sensor.
ChannelPlan channelPlan(const std::vector<Instrument>& instruments);

// Channels are matched by wavelength, never by position: in an instrument with a radiance sensor
// and irradiance, a radiance table keeps every channel that lies inside the span of one of the
// instrument's irradiance tables (so its irradiance can be put there without extrapolating) and
// names the others in one console line; a table left with none is left out. Its field list and
// units follow its channels.
void matchRadianceChannels(std::vector<Instrument>& instruments, ChannelPlan& plan);

struct MasterCoordinates {
    Value master_depth_downcast;  // the down-cast depth grid (m), or empty
    Value master_time;            // the time base (serial dates), or empty
    std::string binType;          // "Pressure" or "Time"
};

// Averages every table into bins on its own coordinate: down-cast tables on the depth grid, the
// others on the time base with time bins; irradiance is first put on its instrument's radiance
// wavelengths (an instrument without radiance: on the shared ones, only those inside the span it
// measured, the others named in one line) and hyperspectral tables on the wavelength grid, their
// units following the channels. A table without a coordinate of the bin type (or whose rows do not
// lie on it) is left out with a console line and ends empty, as does one that forms no
// bin (its `noBin` says why).
void binTables(std::vector<Instrument>& instruments, const ChannelPlan& plan,
               const MasterCoordinates& master);

// The irradiance rows at the radiance wavelengths, by cubic spline inside the irradiance
// wavelengths only: NaN outside them, never extrapolated.
Value matchToRadiance(const Value& irradiance_data,
                      const std::vector<double>& irradiance_wavelengths,
                      const std::vector<double>& radiance_wavelengths);

}  // namespace kelvara::level3a
