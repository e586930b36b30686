/*
 * Computes surface remote-sensing reflectances, adds them to a copy of the products and writes
 * those made with ES as tables. For each surface radiance present, surfaceRsr carries the spectrum
 * through the water surface once, then goes through the irradiance fields of the same cast, pairs
 * the radiance to their wavelengths and divides. The C++ call and the registered entry point both
 * run surfaceRsr; the entry point passes no `light`, so nothing is masked there. Results enter the
 * products before the vgroup is opened, so a file that cannot be opened does not lose them.
 */
#include "kelvara/level4/remotesensingreflectancesurface.h"

#include <cmath>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/products.h"
#include "kelvara/level4/radiometry_light.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/level4/wavelength_pairing.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using platform::runtime::getGlobal;
using platform::runtime::Value;

namespace {

using Spectrum = std::vector<double>;

// The stored name of a present, non-empty field; "" otherwise.
std::string presentField(const Products& products, const std::string& name) {
    const std::string stored = products.findCaseBlind(name);
    // A field that is stored but empty counts as absent, so callers need only test for "".
    return stored.empty() || products.get(stored).isEmpty() ? std::string() : stored;
}

// A field's wavelengths, which its writer stores beside it.
Spectrum wavelengthsOf(const Products& products, const std::string& field) {
    const std::string stored = products.findCaseBlind(field + "_wavelengths");
    // The field itself was found, so missing wavelengths are an error and not a reason to skip it.
    if (stored.empty()) platform::runtime::undefinedError(field + "_wavelengths");
    return product::valuesOf(products.get(stored));
}

// The vgroup the product writes into.
constexpr const char* kGroup = "Surface Remote Sensing Reflectances";

Products surfaceRsr(const Products& ProductsIn, level4::ProductGroup& group,
                    const level4::LightSource* light) {
    if (ProductsIn.empty()) return ProductsIn;
    Products products = ProductsIn;
    const double albedo = getGlobal("REFLECTION_ALBEDO").scalarValue();
    // The share of the radiance that passes the surface, over the squared refractive index;
    // applied once per radiance, before the loop over irradiances.
    const double surfaceFactor = (1 - getGlobal("REFLECTANCE_INDEX").scalarValue()) /
                                 std::pow(getGlobal("REFRACTIVE_INDEX").scalarValue(), 2);
    for (const std::string& source : level4::radiance_surface_sensors) {
        const std::string R = presentField(products, source);
        if (R.empty()) continue;
        // "LU_downcast_data_surf" gives sensor "LU" and cast "_downcast"; "LS_data_surf" gives
        // "LS" and an empty cast.
        const level4::SurfaceFieldName radiance = level4::splitSurfaceField(R);
        const std::string& radiance_optical_sensor = radiance.sensor;
        const std::string& cast_type = radiance.cast;
        Spectrum radiance_data = product::valuesOf(products.get(R));
        for (double& x : radiance_data) x *= surfaceFactor;
        const Spectrum radiance_wavelengths = wavelengthsOf(products, R);

        for (const std::string& wanted : level4::surfaceIrradianceFields(radiance)) {
            const std::string E = presentField(products, wanted);
            if (E.empty()) continue;
            const std::string irradiance_optical_sensor = level4::splitSurfaceField(E).sensor;
            const Spectrum rsr_wavelengths = wavelengthsOf(products, E);
            Spectrum irradiance_data = product::valuesOf(products.get(E));
            // Fits the irradiance to its wavelengths, padding with NaN or cutting the excess, so
            // that index k is valid in the division below.
            irradiance_data.resize(rsr_wavelengths.size(), NAN);
            for (double& x : irradiance_data) x /= 1 - albedo;
            // The radiance at the irradiance's wavelengths: the sensors need not share channels.
            Spectrum missing;
            // Inside this loop `radiance` now means the paired spectrum and hides the split field
            // name declared outside it.
            const Spectrum radiance = level4::pairByWavelength(
                rsr_wavelengths, radiance_wavelengths, radiance_data, missing);
            level4::reportUnpaired(missing, "RemoteSensingReflectanceSurface",
                                   radiance_optical_sensor, E);
            Spectrum reflectance_data(rsr_wavelengths.size());
            for (std::size_t k = 0; k < reflectance_data.size(); ++k)
                reflectance_data[k] = radiance[k] / irradiance_data[k];
            // Only ES pairs become tables; ED pairs are kept in the products alone.
            const bool written = platform::runtime::strcmpiText(irradiance_optical_sensor, "ES");
            // The test is needed although clearUnlit accepts a null `light`, because the arguments
            // read light->Instrument. An ED pair passes an empty product name, which masks its
            // values without printing a line.
            if (light)
                level4::clearUnlit(
                    light,
                    {level4::lightTable(light->Instrument, radiance_optical_sensor, cast_type),
                     level4::lightTable(light->Instrument, irradiance_optical_sensor,
                                        level4::splitSurfaceField(E).cast)},
                    rsr_wavelengths, reflectance_data,
                    written ? "RemoteSensingReflectanceSurface" : "", "RSR");
            // LU over ED on the downcast becomes "Rsr_LU_ED_downcast".
            const std::string name =
                "Rsr_" + radiance_optical_sensor + "_" + irradiance_optical_sensor + cast_type;
            products.set(name + "_wavelengths", Value::row(rsr_wavelengths));
            products.set(name, Value::row(reflectance_data));
            // The group is opened for ED pairs too. If that fails, the products return with the
            // results so far, this pair included, and the remaining pairs are not computed.
            if (!group.open()) return products;
            if (written) group.writeSpectrum("RSR", rsr_wavelengths, reflectance_data, "/sr");
        }
    }
    // Does nothing when no pair was found and the group was never opened.
    group.close();
    return products;
}

}  // namespace

Products remotesensingreflectancesurface(const Products& ProductsIn, hdf4::File& file,
                                         const level4::LightSource* light) {
    level4::ProductGroup group(file.id(), kGroup);
    return surfaceRsr(ProductsIn, group, light);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void remotesensingreflectancesurface() {
    level4::registerSurfaceProduct("remotesensingreflectancesurface", kGroup,
                                   [](const Products& products, level4::ProductGroup& group) {
                                       return surfaceRsr(products, group, nullptr);
                                   });
}
}  // namespace entries

}  // namespace kelvara
