// What the two band-ratio surface chlorophyll estimates share: their sources in the products
// record, a spectrum's value at one band and the table they add to the shared vgroup
// "Chlorophyll Estimates".
#pragma once

#include <span>
#include <string>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::level4 {

// The vgroup "Chlorophyll Estimates" of the open Level 4 file that the three estimates share:
// opened by the first that has something to write, closed by close() or on leaving.
class ChlorophyllGroup {
  public:
    explicit ChlorophyllGroup(hdf4::File& file);
    ChlorophyllGroup(const ChlorophyllGroup&) = delete;
    ChlorophyllGroup& operator=(const ChlorophyllGroup&) = delete;
    ~ChlorophyllGroup() { close(); }
    bool isOpen() const;
    // The vgroup record (idHdf, idVgroup, name) the estimates hand on by name.
    platform::runtime::Value& descriptor() { return descriptor_; }
    void close();

  private:
    platform::runtime::Value descriptor_;
};

// A spectrum's value at `band` nm: the measured value when a wavelength is exactly `band`, else
// the linear interpolation between the measured wavelengths (NaN outside their range).
double bandValue(std::span<const double> values, std::span<const double> wavelengths, double band);

// One surface estimate: its console name, the products-record prefix of its sources, its table
// and the text after each field's irradiance part; `estimate` turns a source's values and
// wavelengths into one chlorophyll value (ug/l).
struct SurfacePigment {
    const char* product;
    const char* failure;
    const char* prefix;
    const char* table;
    const char* fieldSuffix;
    double (*estimate)(std::span<const double> values, std::span<const double> wavelengths);
};

// Estimates every source of `Products` and writes them as one record (depth 0, then one field per
// source) into the vgroup of `Vgroup`, opening it when nobody has; the vgroup stays attached.
// Returns the record with the vgroup's identifier. Nothing to estimate gives the failure line.
platform::runtime::Value surfacePigment(const platform::runtime::Value& Products,
                                        platform::runtime::Value Vgroup,
                                        const SurfacePigment& pigment);

// Registers the estimate `name` (Products, Vgroup; returns Vgroup) and its local function
// "localChlorophyllCalculation" (values named `valuesName`, wavelengths; returns the estimate),
// whose argument checks quote `line`.
void registerSurfacePigment(const char* name, const SurfacePigment& pigment, const char* valuesName,
                            int line);

// The chlorophyll vgroup's record is open (its identifier set).
bool vgroupOpen(const platform::runtime::Value& Vgroup);

}  // namespace kelvara::level4
