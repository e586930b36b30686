/*
 * Divides each surface upwelling spectrum of the products by the median ES spectrum of every
 * instrument that has the matching table, and writes the percent reflectances. surfaceReflectances
 * prepares the upwelling spectrum once per pairing row, then for each instrument masks a copy and
 * passes it to localSurfaceReflectance, which pairs, divides and writes. The C++ call and the
 * registered entry points share this path and differ in how the ProductGroup is built and whether
 * `light` is given. The vgroup is opened when the first table is ready and closed after the last
 * row, while the local function called by name hands it back to its caller.
 */
#include "kelvara/level4/reflectancesurface.h"

#include <cmath>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/products.h"
#include "kelvara/level4/radiometry_light.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/level4/wavelength_pairing.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using platform::runtime::getGlobal;
using platform::runtime::Value;

namespace {

using Spectrum = std::vector<double>;

// One upwelling source: the irradiance sensor tried first, and the radiance sensor that stands in
// when the products have no such surface field.
struct PairingRow {
    const char* irradiance;
    const char* radiance;
};
// The part after the underscore also selects the denominator: "EU_downcast" is divided by
// "ES_downcast", plain "EV" by "ES".
const PairingRow kRows[] = {
    {"EU_downcast", "LU_downcast"}, {"EV_downcast", "LS_downcast"}, {"EV", "LS"}};

// The radiance just below the surface that becomes an upwelling irradiance (factor 4.5).
constexpr double kRadianceToIrradiance = 4.5;

// One value per column: the median over the records, NaN samples included.
Spectrum columnMedians(const Value& data) {
    // An empty table counts as zero columns, so the result is an empty spectrum and no median is
    // taken.
    const std::size_t rows = data.rows(), cols = data.isEmpty() ? 0 : data.cols();
    const auto v = data.numbers();
    Spectrum out(cols);
    // Samples lie column after column: with 3 records, column 1 is elements 3 to 5.
    for (std::size_t c = 0; c < cols; ++c)
        out[c] = platform::runtime::median(v.subspan(c * rows, rows));
    return out;
}

}  // namespace

void localSurfaceReflectance(const Value& upwelling_irradiance_data,
                             const Value& upwelling_irradiance_wavelengths,
                             const Value& downwelling_irradiance_data,
                             const Value& downwelling_irradiance_wavelengths,
                             const std::string& vdata_name, level4::ProductGroup& group) {
    const Spectrum up = product::valuesOf(upwelling_irradiance_data);
    const Spectrum wavelengths = product::valuesOf(upwelling_irradiance_wavelengths);
    Spectrum missing;
    // Brings the downwelling values into the order of the upwelling wavelengths, so that index k
    // means the same channel in both spectra below.
    const Spectrum down =
        level4::pairByWavelength(wavelengths, product::valuesOf(downwelling_irradiance_wavelengths),
                                 product::valuesOf(downwelling_irradiance_data), missing);
    level4::reportUnpaired(missing, "ReflectanceSurface", "downwelling irradiance", vdata_name);
    Spectrum reflectance_data(wavelengths.size());
    // An upwelling spectrum shorter than its wavelengths is filled up with NaN. For example, 0.02
    // over 0.5 gives 4 %.
    for (std::size_t k = 0; k < wavelengths.size(); ++k)
        reflectance_data[k] = (k < up.size() ? up[k] : NAN) / down[k] * 100;
    // Opening waits until a spectrum is ready, so a run without a matching ES table creates no
    // vgroup. Later calls find the group open and go straight to the write.
    if (!group.open()) return;
    group.writeSpectrum(vdata_name, wavelengths, reflectance_data, "%");
}

namespace {

// The vgroup the product writes into.
constexpr const char* kGroup = "Surface Reflectances";

// A row uses the irradiance field if the products have it, else the radiance field; the two are
// never mixed. `light` may be null, and then no wavelength is masked.
void surfaceReflectances(const Value& Instrument, const Products& products,
                         level4::ProductGroup& group, const level4::LightSource* light) {
    if (products.empty()) return;
    const double albedo = getGlobal("REFLECTION_ALBEDO").scalarValue();
    // Carries a radiance upward through the water surface: the part not reflected, over the
    // squared refractive index. With a reflectance of 0.02 and an index of 1.34 it is 0.98 /
    // 1.7956, about 0.546.
    const double surfaceFactor = (1 - getGlobal("REFLECTANCE_INDEX").scalarValue()) /
                                 std::pow(getGlobal("REFRACTIVE_INDEX").scalarValue(), 2);
    for (const PairingRow& row : kRows) {
        std::string field = products.findCaseBlind(std::string(row.irradiance) + "_data_surf");
        std::string upwelling_irradiance_sensor = row.irradiance;
        Spectrum upwelling_irradiance_data;
        if (!field.empty()) {
            upwelling_irradiance_data = product::valuesOf(products.get(field));
            // With an albedo of 0.04, a stored 0.48 becomes 0.48 / 0.96 = 0.5.
            for (double& x : upwelling_irradiance_data) x /= 1 - albedo;
        } else {
            field = products.findCaseBlind(std::string(row.radiance) + "_data_surf");
            // From here on the radiance sensor names the source, both for the cast taken from it
            // and for the table checked for light.
            upwelling_irradiance_sensor = row.radiance;
            if (!field.empty()) upwelling_irradiance_data = product::valuesOf(products.get(field));
            for (double& x : upwelling_irradiance_data) x *= kRadianceToIrradiance * surfaceFactor;
        }
        // Covers a row with neither field as well as a stored field without values; the
        // wavelengths are only demanded after this test.
        if (upwelling_irradiance_data.empty()) continue;
        const std::string wavelengthField = products.findCaseBlind(field + "_wavelengths");
        // A spectrum without wavelengths cannot be paired, so this stops the run instead of
        // skipping the row.
        if (wavelengthField.empty()) platform::runtime::undefinedError(field + "_wavelengths");
        const Value upwelling_irradiance_wavelengths = products.get(wavelengthField);
        const std::vector<std::string> words = strread(upwelling_irradiance_sensor, "_");
        // "LU_downcast" splits into two words and gives "_downcast"; "LS" is a single word and
        // gives no suffix.
        const std::string cast_type = words.size() == 2 ? "_" + words[1] : std::string();
        const std::string downwelling = "ES" + cast_type;
        const std::size_t nInstruments = Instrument.isStruct() ? Instrument.numel() : 0;
        for (std::size_t i = 0; i < nInstruments; ++i) {
            // The instrument's own spelling names its fields.
            const std::string T =
                product::storedName(level4::streamNames(Instrument, i), downwelling);
            if (T.empty()) continue;
            const Value& data = level4::streamField(Instrument, i, T + "_data");
            const Value& wavelengths = level4::streamField(Instrument, i, T + "_wavelengths");
            // A fresh copy for each instrument, because the mask depends on that instrument's ES
            // table and must not carry over to the next one.
            Spectrum upwelling = upwelling_irradiance_data;
            // Masking the numerator is enough: a NaN there stays NaN through the division.
            level4::clearUnlit(light, {upwelling_irradiance_sensor, T},
                               product::valuesOf(upwelling_irradiance_wavelengths), upwelling,
                               "ReflectanceSurface", "RFL");
            localSurfaceReflectance(Value::row(upwelling), upwelling_irradiance_wavelengths,
                                    Value::row(columnMedians(data)), wavelengths, "RFL", group);
        }
    }
    group.close();
}

// The local function by name: the caller's vgroup record in and out.
Value localSurfaceReflectanceByName(const Value& upwelling_irradiance_data,
                                    const Value& upwelling_irradiance_wavelengths,
                                    const Value& downwelling_irradiance_data,
                                    const Value& downwelling_irradiance_wavelengths,
                                    const std::string& vdata_name, const Value& Vgroup) {
    // The group is not closed here. handBack gives the vgroup's identifier to the caller, who can
    // go on writing into the same vgroup.
    level4::ProductGroup group = level4::ProductGroup::fromRecord(Vgroup);
    localSurfaceReflectance(upwelling_irradiance_data, upwelling_irradiance_wavelengths,
                            downwelling_irradiance_data, downwelling_irradiance_wavelengths,
                            vdata_name, group);
    return group.handBack(Vgroup);
}

}  // namespace

void reflectancesurface(const Value& Instrument, const Products& products, hdf4::File& file,
                        const level4::LightSource* light) {
    // Building the group only stores the file identifier and the name; the file is first touched
    // by open().
    level4::ProductGroup group(file.id(), kGroup);
    surfaceReflectances(Instrument, products, group, light);
}

namespace {

void registerReflectancesurface() {
    using platform::runtime::Args;
    using platform::runtime::Results;
    // Turns a missing positional argument into an undefined-variable error that carries the
    // parameter's name.
    const auto argument = [](const Args& a, std::size_t k, const char* name) -> const Value& {
        if (k >= a.size()) platform::runtime::undefinedError(name);
        return a[k];
    };
    platform::runtime::registerEntryPoint({
        "reflectancesurface",
        [argument](int, const Args& a) -> Results {
            // The file identifier may be left out at this point, since the group reads it only
            // when a table is about to be written.
            level4::ProductGroup group =
                level4::ProductGroup::forIdentifier(a.size() > 2 ? a[2] : Value(), kGroup);
            surfaceReflectances(argument(a, 0, "Instrument"),
                                Products::fromValue(argument(a, 1, "Products")), group, nullptr);
            return {};
        },
        3,
        0,
    });
    platform::runtime::registerLocalFunction(
        "reflectancesurface", {"localSurfaceReflectance",
                               [argument](int, const Args& a) -> Results {
                                   return {localSurfaceReflectanceByName(
                                       argument(a, 0, "upwelling_irradiance_data"),
                                       argument(a, 1, "upwelling_irradiance_wavelengths"),
                                       argument(a, 2, "downwelling_irradiance_data"),
                                       argument(a, 3, "downwelling_irradiance_wavelengths"),
                                       platform::runtime::textOf(argument(a, 4, "vdata_name")),
                                       argument(a, 5, "Vgroup"))};
                               },
                               6, 1, "reflectancesurface/localSurfaceReflectance", 186});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void reflectancesurface() {
    registerReflectancesurface();
}
}  // namespace entries

}  // namespace kelvara
