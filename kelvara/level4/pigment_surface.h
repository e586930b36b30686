// What the two band-ratio surface chlorophyll estimates share: their sources in the products
// record, a spectrum's value at one band and the table they add to the shared vgroup
// "Chlorophyll Estimates".
#pragma once

#include <span>
#include <string>

#include "kelvara/level4/products.h"
#include "kelvara/level4/radiometry_light.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::level4 {

// The vgroup "Chlorophyll Estimates" of the open Level 4 file that the three estimates share:
// opened by the first that has something to write, closed by close() or on leaving.
class ChlorophyllGroup : public ProductGroup {
  public:
    explicit ChlorophyllGroup(hdf4::File& file)
        : ProductGroup(file.id(), "Chlorophyll Estimates") {}
};

// A spectrum's value at `band` nm: the measured value when a wavelength is exactly `band`, else
// the linear interpolation between the measured wavelengths (NaN outside their range).
double bandValue(std::span<const double> values, std::span<const double> wavelengths, double band);

// One surface estimate: its console name, the products-record prefix of its sources, its table
// and the text after each field's irradiance part; `estimate` turns a source's values and
// wavelengths into one chlorophyll value (ug/l) from its values at the two `bands` (nm).
struct SurfacePigment {
    const char* product;
    const char* failure;
    const char* prefix;
    const char* table;
    const char* fieldSuffix;
    double (*estimate)(std::span<const double> values, std::span<const double> wavelengths);
    double bands[2];
};

// Estimates every source of `products` and writes them as one record (depth 0, then one field per
// source) into `group`, opening it when nobody has; the vgroup stays open. Nothing to estimate
// gives the failure line. With `light`, a source whose radiance or irradiance table holds no
// light at the estimate's bands gives NaN, never a number made of nothing, and one line naming
// the estimate, the tables and the file.
void surfacePigment(const Products& products, ProductGroup& group, const SurfacePigment& pigment,
                    const LightSource* light = nullptr);

// Registers the estimate `name` (Products, Vgroup; returns Vgroup) and its local function
// "localChlorophyllCalculation" (values named `valuesName`, wavelengths; returns the estimate),
// whose argument checks quote `line`.
void registerSurfacePigment(const char* name, const SurfacePigment& pigment, const char* valuesName,
                            int line);

}  // namespace kelvara::level4
