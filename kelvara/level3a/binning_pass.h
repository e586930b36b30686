// The middle of the Level 3a step: channels of each instrument brought to one count, irradiance
// moved onto its instrument's radiance wavelengths, hyperspectral tables put on the wavelength
// grid and every table averaged into bins, in place in the record.
#pragma once

#include <string>
#include <vector>

#include "kelvara/level3a/level3a_record.h"

namespace kelvara::level3a {

// Per instrument (in record order): its common channel count, whether it has a radiance sensor
// that irradiance is matched to, and the wavelengths of its last radiance table once cut.
struct ChannelPlan {
    std::vector<std::size_t> min_wavelength;
    std::vector<bool> radiance_found;
    std::vector<std::vector<double>> rad_wavelengths;
};

// The channel count of each instrument (its optical tables with channels; at most 255) and its
// radiance sensors; prints whether any instrument has one.
ChannelPlan channelCount(const std::vector<Instrument>& instruments);

// Cuts every radiance table to its instrument's channel count and rebuilds its field list.
void truncateRadiance(std::vector<Instrument>& instruments, ChannelPlan& plan);

struct MasterCoordinates {
    Value master_depth_downcast;  // the down-cast depth grid (m), or empty
    Value master_time;            // the time base (serial dates), or empty
    std::string binType;          // "Pressure" or "Time"
};

// Averages every table into bins on its own coordinate: down-cast tables on the depth grid, the
// others on the time base with time bins. A table without a coordinate of the bin type (or whose
// rows do not lie on it) is left out with a console line and ends empty, as does one that forms
// no bin.
void binTables(std::vector<Instrument>& instruments, const ChannelPlan& plan,
               const MasterCoordinates& master);

// The irradiance rows at the radiance wavelengths, by cubic spline inside the irradiance
// wavelengths only: NaN outside them, never extrapolated.
Value matchToRadiance(const Value& irradiance_data,
                      const std::vector<double>& irradiance_wavelengths,
                      const std::vector<double>& radiance_wavelengths);

}  // namespace kelvara::level3a
