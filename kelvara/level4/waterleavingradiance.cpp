/*
 * Computes Lw from each surface radiance the products hold, and Lwn from Lw for each irradiance
 * paired with that radiance. Lw is the radiance times one factor made from two global indices; Lwn
 * is Lw times the solar F0 over the irradiance, on the radiance's wavelengths. Results go into a
 * copy of the incoming products and, as spectrum tables, into the vgroup, which takes Lw, the Lwn
 * based on ES and the last F0. The direct call and the by-name entry share this path, the latter
 * without a light source.
 */
#include "kelvara/level4/waterleavingradiance.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/level4/load_et_irradiance.h"
#include "kelvara/level4/product_table.h"
#include "kelvara/level4/products.h"
#include "kelvara/level4/radiometry_light.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/level4/wavelength_pairing.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::getGlobal;
using platform::runtime::Value;

namespace {

using Spectrum = std::vector<double>;

// The two lists run in parallel: irradiance[k] belongs to wavelengths[k].
struct SolarTable {
    Spectrum wavelengths, irradiance;
};

// The extraterrestrial table, read at the first pair of the call; empty after a line when there
// is none (the loader names the file it wanted).
const SolarTable& solarTable(std::optional<SolarTable>& table) {
    // The optional is filled even when the loader found nothing, so a call loads the table, and
    // prints the line below, at most once.
    if (!table) {
        LoadEtIrradianceResult r = load_et_irradiance();
        table = SolarTable{std::move(r.solarwlV), std::move(r.SE)};
        if (table->wavelengths.empty())
            platform::runtime::printLine(
                "WaterLeavingRadiance: no extraterrestrial solar table; F0 and Lwn are not "
                "calculated");
    }
    return *table;
}

// F0 at the wavelengths, linearly between the table's (ascending, as its loader checked), NaN
// outside it.
Spectrum solarAt(const SolarTable& t, const Spectrum& wavelengths) {
    const Spectrum& x = t.wavelengths;
    const Spectrum& y = t.irradiance;
    // Interpolation needs two points. A table of one gives its value at exactly that wavelength
    // and NaN elsewhere.
    if (x.size() < 2) {
        Spectrum f0(wavelengths.size(), NAN);
        for (std::size_t k = 0; k < f0.size(); ++k)
            if (!x.empty() && wavelengths[k] == x[0]) f0[k] = y[0];
        return f0;
    }
    return platform::runtime::interp1(x, y, wavelengths);
}

// The vgroup the product writes into.
constexpr const char* kGroup = "Water Leaving Radiances";

Products waterLeaving(const Products& ProductsIn, level4::ProductGroup& group,
                      const level4::LightSource* light) {
    // Leaves before the global indices are read or the vgroup is opened.
    if (ProductsIn.empty()) return ProductsIn;
    Products products = ProductsIn;
    std::optional<SolarTable> solar;
    Spectrum mean_solar_irradiance, mean_solar_wavelengths;
    std::string lastIrradianceSensor;
    // With indices of 0.02 and 1.34, for example, the factor is 0.98 / 1.7956, about 0.546.
    const double surfaceFactor = (1 - getGlobal("REFLECTANCE_INDEX").scalarValue()) /
                                 std::pow(getGlobal("REFRACTIVE_INDEX").scalarValue(), 2);

    for (const std::string& wanted : level4::radiance_surface_sensors) {
        // Gives the name as the products spell it; the names of all derived fields are built from
        // that spelling.
        const std::string R = products.findCaseBlind(wanted);
        if (R.empty()) continue;
        const Spectrum radiance_wavelengths = product::valuesOf(products.get(R + "_wavelengths"));
        Spectrum Lw = product::valuesOf(products.get(R));
        for (double& x : Lw) x *= surfaceFactor;
        const level4::SurfaceFieldName radiance = level4::splitSurfaceField(R);
        const std::string& O = radiance.sensor;
        const std::string& C = radiance.cast;
        // Done before Lw is stored, so that the products, the vgroup and the Lwn below all take
        // the same Lw.
        if (light)
            level4::clearUnlit(light, {level4::lightTable(light->Instrument, O, C)},
                               radiance_wavelengths, Lw, "WaterLeavingRadiance", "Lw");
        products.set("LW_" + R, Value::row(Lw));
        products.set("LW_" + R + "_wavelengths", Value::row(radiance_wavelengths));
        // Without a vgroup the work ends here: the products come back with this Lw, but with no
        // Lwn for it and no later radiances.
        if (!group.open()) return products;
        group.writeSpectrum("Lw", radiance_wavelengths, Lw, "uW/cm^2/nm/sr");

        for (const std::string& wantedE : level4::surfaceIrradianceFields(radiance)) {
            const std::string E = products.findCaseBlind(wantedE);
            if (E.empty()) continue;
            const std::string I = level4::splitSurfaceField(E).sensor;
            const SolarTable& table = solarTable(solar);
            // Lw needs no solar table, so a missing one skips the pairs but not the remaining
            // radiances.
            if (table.wavelengths.empty()) continue;
            // E on the radiance's wavelengths: the two sensors need not share channels.
            const Spectrum irradiance = product::valuesOf(products.get(E));
            const std::string eWavelengthName = products.findCaseBlind(E + "_wavelengths");
            // An irradiance without a wavelength field of its own is taken to lie on the
            // radiance's wavelengths.
            const Spectrum irradiance_wavelengths =
                eWavelengthName.empty() ? radiance_wavelengths
                                        : product::valuesOf(products.get(eWavelengthName));
            Spectrum missing;
            const Spectrum irradiance_data = level4::pairByWavelength(
                radiance_wavelengths, irradiance_wavelengths, irradiance, missing);
            level4::reportUnpaired(missing, "WaterLeavingRadiance", I, R);
            const Spectrum F0 = solarAt(table, radiance_wavelengths);
            // Overwritten by each pair; the wavelengths are kept along with F0 because the next
            // radiance may have others.
            mean_solar_irradiance = F0;
            mean_solar_wavelengths = radiance_wavelengths;
            lastIrradianceSensor = I;
            // The cast part comes from the radiance, so ES paired with LU_downcast_data_surf gives
            // F0_ES_downcast, apart from the F0_ES of an LS radiance without a cast.
            products.set("F0_" + I + C, Value::row(F0));
            products.set("F0_" + I + C + "_wavelengths", Value::row(radiance_wavelengths));
            Spectrum Lwn(radiance_wavelengths.size());
            // For example, Lw 0.5, F0 180 and irradiance 120 give 0.75. Wavelengths beyond the end
            // of Lw get NaN.
            for (std::size_t k = 0; k < Lwn.size(); ++k)
                Lwn[k] = (k < Lw.size() ? Lw[k] : NAN) * F0[k] / irradiance_data[k];
            // An LU radiance can be paired with both ED and ES. Both Lwn go into the products, but
            // just the ES one into the vgroup, where the table name Lwn does not tell them apart.
            const bool written = platform::runtime::strcmpiText(I, "ES");
            // Lw named the radiance's darkness already.
            if (light)
                level4::clearUnlit(
                    light,
                    {level4::lightTable(light->Instrument, I, level4::splitSurfaceField(E).cast)},
                    radiance_wavelengths, Lwn, written ? "WaterLeavingRadiance" : "", "Lwn");
            const std::string lwnName = "Lwn_" + O + "_" + I + C;
            products.set(lwnName, Value::row(Lwn));
            products.set(lwnName + "_wavelengths", Value::row(radiance_wavelengths));
            if (written) group.writeSpectrum("Lwn", radiance_wavelengths, Lwn, "uW/cm^2/nm/sr");
        }
    }
    // The last F0 with its own wavelengths, whichever radiance came last.
    if (!mean_solar_irradiance.empty())
        group.writeSpectrum("F0_" + lastIrradianceSensor, mean_solar_wavelengths,
                            mean_solar_irradiance, "uW/cm^2/nm");
    group.close();
    return products;
}

}  // namespace

Products waterleavingradiance(const Products& ProductsIn, hdf4::File& file,
                              const level4::LightSource* light) {
    // Nothing is opened yet: the vgroup is made at the first radiance found, so products without
    // one leave the file as it was.
    level4::ProductGroup group(file.id(), kGroup);
    return waterLeaving(ProductsIn, group, light);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void waterleavingradiance() {
    level4::registerSurfaceProduct("waterleavingradiance", kGroup,
                                   [](const Products& products, level4::ProductGroup& group) {
                                       // A by-name call has no light source to pass, so no values
                                       // are cleared as unlit.
                                       return waterLeaving(products, group, nullptr);
                                   });
}
}  // namespace entries

}  // namespace kelvara
