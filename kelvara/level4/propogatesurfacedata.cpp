/*
 * Carries each instrument's spectra to the water surface and stores them both in the products
 * record and in one vgroup. propogate walks the instruments, sorts each table by its name and
 * hands it to the step for Es, Ed, or Ls and Ev; the steps share the products, the group and the
 * surface distances kept in runtime globals. Q and Lu wait until the walk is over. The list of
 * product names is taken once before the first step, so the Ed, Lu and profiler K lookups go by
 * what the caller supplied, not by what this run adds. The steps are also registered by name.
 */
#include "kelvara/level4/propogatesurfacedata.h"

#include <cmath>
#include <string>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/level4/austpetz.h"
#include "kelvara/level4/invert_morel.h"
#include "kelvara/level4/product_table.h"
#include "kelvara/level4/products.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/level4/wavelength_pairing.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::getGlobal;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::strcmpiText;
using platform::runtime::Value;

namespace {

using Spectrum = std::vector<double>;
using Names = std::vector<std::string>;

// Copies the numbers into a vector of their own, so a spectrum stays valid when a later set
// changes the products record it came from.
Spectrum numbersOf(const Value& v) {
    const auto n = v.numbers();
    return Spectrum(n.begin(), n.end());
}

// The sensor part of a table name, used to name tables in the vgroup: "ES_downcast" gives "ES". A
// name that yields no tokens stands for itself.
std::string firstToken(const std::vector<std::string>& tokens, const std::string& name) {
    return tokens.empty() ? name : tokens.front();
}

// One value per column: the row itself, or the column medians of several rows (NaN samples
// left out when `skipNan`; a column without a value gives NaN).
Spectrum columnMedians(const Value& data, bool skipNan) {
    // Empty data counts as zero columns, so the result is an empty spectrum and v is never
    // indexed.
    const std::size_t rows = data.rows(), cols = data.isEmpty() ? 0 : data.cols();
    const auto v = data.numbers();
    Spectrum out(cols);
    Spectrum column;
    for (std::size_t c = 0; c < cols; ++c) {
        column.clear();
        for (std::size_t r = 0; r < rows; ++r) {
            // Values lie column by column, counted from 0: with 3 rows, row 1 of column 2 is v[7].
            const double x = v[c * rows + r];
            if (!(skipNan && std::isnan(x))) column.push_back(x);
        }
        // A single row is copied as it stands, so a NaN in it survives even with skipNan. The
        // empty test comes before the median because a column of nothing but NaN has no sample
        // left to take one from.
        out[c] = rows == 1 ? v[c] : column.empty() ? NAN : platform::runtime::median(column);
    }
    return out;
}

// The values and wavelengths of one table of an instrument; false (after a line) when the table
// has no record or its channels and wavelengths disagree.
bool readTable(const Value& Instrument, std::size_t index_instrument, const std::string& data_name,
               Value& data, Spectrum& wavelengths) {
    // The steps count instruments from 1 while field counts from 0, hence the minus one.
    data = Instrument.field(data_name + "_data", index_instrument - 1);
    wavelengths = numbersOf(Instrument.field(data_name + "_wavelengths", index_instrument - 1));
    if (data.isEmpty() || data.rows() == 0) {
        printLine("PropogateSurfaceData: " + data_name + " holds no record; skipped");
        return false;
    }
    // The steps index values and wavelengths with the same c, so the counts must agree before
    // anything is computed. Turning away an empty wavelength list also keeps zero-length spectra
    // out of the vgroup.
    if (data.cols() != wavelengths.size() || wavelengths.empty()) {
        printLine("PropogateSurfaceData: " + data_name + " has " + std::to_string(data.cols()) +
                  " channels but " + std::to_string(wavelengths.size()) + " wavelengths; skipped");
        return false;
    }
    return true;
}

// The reflection as a fraction, read from the global at each call, so a changed setting applies
// from the next table on.
double albedo() {
    return getGlobal("REFLECTION_ALBEDO").scalarValue();
}

// Takes the median spectrum as the value above the surface and divides it by 1 + albedo for the
// value below: with an albedo of 0.04, 104 above gives 100 below. Only the spectrum above goes
// into products; the one below is written to the vgroup alone.
void localPropogateEsSurface(const Value& Instrument, std::size_t index_instrument,
                             Products& products, const std::string& data_name,
                             level4::ProductGroup& group) {
    const std::string optical_sensor = firstToken(strread(data_name, "_"), data_name);
    // Set before the table is read, so the global becomes 0 even when the table is then skipped.
    platform::runtime::setGlobal("ES_DIST_SURF", Value(0.0));
    Value data;
    Spectrum fields;
    if (!readTable(Instrument, index_instrument, data_name, data, fields)) return;
    // A NaN sample (a dropped record) is left out of the median rather than spoiling it.
    const Spectrum data_ES = columnMedians(data, true);
    Spectrum data_ES_0minus(data_ES.size());
    const double a = albedo();
    for (std::size_t c = 0; c < data_ES.size(); ++c) data_ES_0minus[c] = data_ES[c] / (1 + a);
    products.set(data_name + "_data_surf_wavelengths", Value::row(fields));
    products.set(data_name + "_data_surf", Value::row(data_ES));
    group.writeSpectrum(optical_sensor + "(0-)", fields, data_ES_0minus, "uW/cm^2/nm");
    group.writeSpectrum(optical_sensor + "(0+)", fields,
                        numbersOf(products.get(data_name + "_data_surf")), "uW/cm^2/nm");
}

// Unlike Es, Ed is not read from the instrument. The step starts from the spectrum below the
// surface that products already holds and multiplies by 1 + albedo, so 100 below becomes 104 above
// at an albedo of 0.04. When that spectrum is not listed, the step returns without a line.
void localPropogateEdSurface(Products& products, const Names& product_fields,
                             const std::string& data_name, level4::ProductGroup& group) {
    const std::string optical_sensor = firstToken(strread(data_name, "_"), data_name);
    if (!listsName(product_fields, data_name + "_data_surf")) return;
    const Spectrum data_ED = numbersOf(products.get(data_name + "_data_surf"));
    const Spectrum fields = numbersOf(products.get(data_name + "_data_surf_wavelengths"));
    Spectrum data_ED_0plus(data_ED.size());
    const double a = albedo();
    for (std::size_t c = 0; c < data_ED.size(); ++c) data_ED_0plus[c] = data_ED[c] * (1 + a);
    // The field names are fixed, whatever the cast of the table, and are set before the empty
    // check, so they exist even when there is nothing to write.
    products.set("ED_above_data_surf_wavelengths", Value::row(fields));
    products.set("ED_above_data_surf", Value::row(data_ED_0plus));
    if (fields.empty()) return;
    group.writeSpectrum(optical_sensor + "(0+)", fields, data_ED_0plus, "uW/cm^2/nm");
    group.writeSpectrum(optical_sensor + "(0-)", fields, data_ED, "uW/cm^2/nm");
}

// What differs between the Ls and the Ev step.
struct BelowSurfaceKind {
    // Name of the global that holds the distance to the surface, in metres to match K in /m.
    const char* distanceGlobal;
    const char* warning;
    const char* unit;
};
const BelowSurfaceKind kLs{"LS_DIST_SURF",
                           "PropogateSurfaceData: WARNING !!! no distance to surface set for Ls",
                           "uW/cm^2/nm/sr"};
const BelowSurfaceKind kEv{"EV_DIST_SURF",
                           "PropogateSurfaceData: WARNING !!! no distance to surface set for Ev",
                           "uW/cm^2/nm"};

// K at the table's wavelengths from a profiler's K values, the first match in instrument order,
// then LU, ED, EU; sets `profiler_present` when any profiler exists.
Spectrum profilerK(const Value& Instrument, const Products& products, const Names& product_fields,
                   const std::string& cast_type, const Spectrum& wavelengths,
                   const std::string& data_name, bool& profiler_present) {
    // An empty result has two meanings, which the caller tells apart by profiler_present: no
    // profiler at all, or a profiler without a usable K.
    Spectrum data_K;
    for (std::size_t i = 0; i < Instrument.numel(); ++i) {
        if (!strcmpiText(platform::runtime::textOf(Instrument.field("type", i)), "Profiler"))
            continue;
        // Set before any K is looked for, since the mere presence of a profiler rules out the
        // model in propagateBelowSurface.
        profiler_present = true;
        if (!data_K.empty()) continue;
        const Names vdataNames = Instrument.field("vdataNames", i).cellTexts();
        for (const char* variable : {"LU", "ED", "EU"}) {
            const std::string profiler_variable = variable + cast_type;
            // Both must hold: the instrument lists the table and the caller's products list its K.
            // For the cast "_downcast" the first try is LU_downcast with LU_downcast_K.
            if (!listsName(vdataNames, profiler_variable) ||
                !listsName(product_fields, profiler_variable + "_K"))
                continue;
            // The stored field may differ in case from the name built here, so its own spelling is
            // fetched and reused for the wavelength field.
            const std::string kName = products.findCaseBlind(profiler_variable + "_K");
            if (kName.empty()) continue;
            const Value& K = products.get(kName);
            if (K.isEmpty()) continue;
            Spectrum firstRow(K.cols());
            // Only the first depth row of K is used; column c begins at c * rows.
            for (std::size_t c = 0; c < K.cols(); ++c) firstRow[c] = K.numbers()[c * K.rows()];
            // The profiler's channels need not be the table's: each wavelength takes the K of
            // the nearest profiler channel.
            const std::string base = kName.substr(0, kName.size() - 2);
            // With the "_K" ending cut off, LU_downcast_K leads to
            // LU_downcast_data_surf_wavelengths.
            const std::string wlName = products.findCaseBlind(base + "_data_surf_wavelengths");
            // Without stored wavelengths K can only be matched by position, which is done when the
            // counts agree: 7 K values for 7 wavelengths are taken in order. With different counts
            // the list is cleared, so that no K lands on a channel it does not belong to.
            Spectrum kWavelengths = wlName.empty() ? wavelengths : numbersOf(products.get(wlName));
            if (wlName.empty() && firstRow.size() != wavelengths.size()) kWavelengths.clear();
            Spectrum missing;
            data_K = level4::pairByWavelength(wavelengths, kWavelengths, firstRow, missing);
            level4::reportUnpaired(missing, "PropogateSurfaceData", "profiler K", data_name);
            break;
        }
    }
    return data_K;
}

// K at the table's wavelengths from its own spectrum, through the Austin and Petzold model and
// the Morel 2001 inversion; empty when the inversion gives nothing.
Spectrum modelK(const Spectrum& data, const Spectrum& wavelengths) {
    const AustpetzResult ku = austpetz(data, wavelengths);
    Spectrum K = invert_morel(wavelengths, ku.Ku490, ku.Ku520);
    // The caller indexes K by table channel, so a result of another length is dropped and counts
    // as no K.
    if (!K.empty() && K.size() != wavelengths.size()) return {};
    return K;
}

// Brings the median spectrum up to just below the surface with data * exp(K * distance): a value
// of 2.0 with K 0.1 /m and 0.5 m becomes 2.0 * exp(0.05), about 2.10. K comes from a profiler or,
// when there is none, from the spectrum itself. Without any K the step stores and writes nothing
// for the table.
void propagateBelowSurface(const BelowSurfaceKind& kind, const Value& Instrument,
                           std::size_t index_instrument, Products& products,
                           const Names& product_fields, const std::string& data_name,
                           level4::ProductGroup& group) {
    // With a distance of 0 the exponential is 1, so the spectrum passes unchanged wherever K is a
    // number. The stored 0 also means that the next table of this kind finds a distance and does
    // not repeat the warning.
    if (getGlobal(kind.distanceGlobal).isEmpty()) {
        printLine(kind.warning);
        platform::runtime::setGlobal(kind.distanceGlobal, Value(0.0));
    }
    const double distance = getGlobal(kind.distanceGlobal).scalarValue();
    const std::vector<std::string> tokens = strread(data_name, "_");
    const std::string optical_sensor = firstToken(tokens, data_name);
    // Two tokens mean the name has an ending: LS_downcast gives "_downcast", plain LS gives an
    // empty text. The profiler's table is then sought with the same ending, so casts are not
    // mixed.
    const std::string cast_type = tokens.size() == 2 ? "_" + tokens[1] : std::string();
    Value values;
    Spectrum wavelengths;
    if (!readTable(Instrument, index_instrument, data_name, values, wavelengths)) return;
    // NaN samples count as 0 here, whereas the Es step leaves them out: samples 4, NaN and 2 have
    // the median 2 here and 3 there. Since no NaN remains, the median below needs no skipping.
    Value zeroed = values;
    for (double& x : zeroed.mutableNumbers())
        if (std::isnan(x)) x = 0;
    const Spectrum data = columnMedians(zeroed, false);

    bool profiler_present = false;
    Spectrum data_K = profilerK(Instrument, products, product_fields, cast_type, wavelengths,
                                data_name, profiler_present);
    // The model stands in only when no instrument is a profiler. A profiler that has no K for this
    // cast leaves data_K empty, and the table ends at the next check.
    if (data_K.empty() && !profiler_present) data_K = modelK(data, wavelengths);
    if (data_K.empty()) return;

    // In products the cast is part of the name, as in K_LS_downcast; the table in the vgroup is
    // named by the sensor alone, as in K_LS.
    const std::string kName = "K_" + optical_sensor + cast_type;
    products.set(kName + "_wavelengths", Value::row(wavelengths));
    products.set(kName, Value::row(data_K));
    group.writeSpectrum("K_" + optical_sensor, wavelengths, numbersOf(products.get(kName)), "/m");
    // A NaN in K, as for a wavelength that no profiler channel matches, makes this channel NaN
    // even at distance 0.
    Spectrum below(data.size());
    for (std::size_t c = 0; c < data.size(); ++c)
        below[c] = data[c] * std::exp(data_K[c] * distance);
    products.set(data_name + "_data_surf_wavelengths", Value::row(wavelengths));
    products.set(data_name + "_data_surf", Value::row(below));
    group.writeSpectrum(optical_sensor + "(0-)", wavelengths,
                        numbersOf(products.get(data_name + "_data_surf")), kind.unit);
}

// Computes nothing: it writes the Lu spectrum that products already holds, and a missing or empty
// one passes without a line.
void localWriteLuSurface(const Products& products, const Names& product_fields,
                         const std::string& data_name, level4::ProductGroup& group) {
    const std::string optical_sensor = firstToken(strread(data_name, "_"), data_name);
    if (!listsName(product_fields, data_name + "_data_surf")) return;
    const Spectrum wavelengths_LU = numbersOf(products.get(data_name + "_data_surf_wavelengths"));
    if (wavelengths_LU.empty()) return;
    group.writeSpectrum(optical_sensor + "(0-)", wavelengths_LU,
                        numbersOf(products.get(data_name + "_data_surf")), "uW/cm^2/nm/sr");
}

// Q = Ev / Ls just below the surface, at the Ev wavelengths.
void writeQ(Products& products, level4::ProductGroup& group) {
    // These are the fields of tables named plainly EV and LS. A table EV_downcast stores
    // EV_downcast_data_surf, which does not satisfy this check.
    for (const char* needed : {"EV_data_surf_wavelengths", "EV_data_surf", "LS_data_surf"})
        if (!products.has(needed)) {
            printLine(std::string("PropogateSurfaceData: no ") + needed + "; Q is not calculated");
            return;
        }
    const Spectrum wavelengths = numbersOf(products.get("EV_data_surf_wavelengths"));
    const Spectrum ev = numbersOf(products.get("EV_data_surf"));
    const Spectrum ls = numbersOf(products.get("LS_data_surf"));
    // An Ls spectrum without wavelengths of its own is taken to have the Ev channels in the same
    // order.
    const Spectrum lsWavelengths = products.has("LS_data_surf_wavelengths")
                                       ? numbersOf(products.get("LS_data_surf_wavelengths"))
                                       : wavelengths;
    Spectrum missing;
    const Spectrum lsPaired = level4::pairByWavelength(wavelengths, lsWavelengths, ls, missing);
    level4::reportUnpaired(missing, "PropogateSurfaceData", "Ls", "Q");
    Spectrum Q(wavelengths.size());
    // An Ev spectrum shorter than its wavelength list gives NaN for the rest, and so does an
    // unpaired Ls. An Ls of 0 gives infinity, or NaN when Ev is 0 as well.
    for (std::size_t c = 0; c < Q.size(); ++c) Q[c] = (c < ev.size() ? ev[c] : NAN) / lsPaired[c];
    products.set("Q_data_surf_wavelengths", Value::row(wavelengths));
    products.set("Q_data_surf", Value::row(Q));
    if (wavelengths.empty()) return;
    group.writeSpectrum("Q", wavelengths, Q, "sr");
}

// None marks a table that propogate passes over.
enum class Family { None, ES, ED, LS, EV, LU };

// Compares whole names without regard to case: es_DOWNCAST is ES, while LU_upcast fits no suffix
// and gives None. Tables with a new ending stay ignored until it joins the suffix list.
Family familyOf(const std::string& name) {
    static const std::vector<std::pair<Family, const char*>> families = {{Family::ES, "ES"},
                                                                         {Family::ED, "ED"},
                                                                         {Family::LS, "LS"},
                                                                         {Family::EV, "EV"},
                                                                         {Family::LU, "LU"}};
    for (const auto& [family, sensor] : families)
        for (const char* suffix : {"_downcast", "_data", ""})
            if (strcmpiText(name, std::string(sensor) + suffix)) return family;
    return Family::None;
}

// The vgroup the product writes into.
constexpr const char* kGroup = "Surface Optical Data";

// The one LU distance serves both Ls and Ev. When the sensor table gives none, the globals keep
// what they held, and an empty one leads to the warning in propagateBelowSurface.
void setDistancesFromSensorTable() {
    if (const std::optional<Value> distance = sensorSurfaceDistance("LU")) {
        platform::runtime::setGlobal("LS_DIST_SURF", *distance);
        platform::runtime::setGlobal("EV_DIST_SURF", *distance);
    }
}

// Works on its own copy of products. When the group does not open, it returns that copy with
// whatever the earlier tables have added.
Products propogate(const Value& Instrument, Products products, level4::ProductGroup& group) {
    const Names product_fields = products.fieldNames();
    // Must come before the loop, because the Ls and Ev steps read these globals.
    setDistancesFromSensorTable();
    bool LsSurface = false, EvSurface = false;
    std::string LU_data_name;
    // An Instrument that is not a struct counts as having no instruments, and the products come
    // back unchanged.
    const std::size_t nInstruments = Instrument.isStruct() ? Instrument.numel() : 0;
    for (std::size_t i = 0; i < nInstruments; ++i) {
        const std::size_t index_instrument = i + 1;
        for (const std::string& data_name : Instrument.field("vdataNames", i).cellTexts()) {
            const Family family = familyOf(data_name);
            if (family == Family::None) continue;
            if (family == Family::LU) {
                // Only the name is noted here. A later Lu table replaces an earlier one, so a
                // single Lu spectrum is written at the end.
                LU_data_name = data_name;
                continue;
            }
            // Asked only for a table that has a step to run, so a run with no such table and no Lu
            // never opens the group.
            if (!group.open()) return products;
            if (family == Family::ES)
                localPropogateEsSurface(Instrument, index_instrument, products, data_name, group);
            else if (family == Family::ED)
                localPropogateEdSurface(products, product_fields, data_name, group);
            else if (family == Family::LS)
                propagateBelowSurface(kLs, Instrument, index_instrument, products, product_fields,
                                      data_name, group);
            else
                propagateBelowSurface(kEv, Instrument, index_instrument, products, product_fields,
                                      data_name, group);
            // Set even when the step skipped its table. writeQ therefore checks for the stored
            // spectra itself and names the one that is missing.
            LsSurface = LsSurface || family == Family::LS;
            EvSurface = EvSurface || family == Family::EV;
        }
    }
    // Waits for the end of the loop because Ls and Ev may come in either order and from different
    // instruments.
    if (LsSurface && EvSurface) writeQ(products, group);
    if (!LU_data_name.empty()) {
        if (!group.open()) return products;
        localWriteLuSurface(products, product_fields, LU_data_name, group);
    }
    group.close();
    return products;
}

}  // namespace

Products propogatesurfacedata(const Value& Instrument, const Products& products, hdf4::File& file) {
    level4::ProductGroup group(file.id(), kGroup);
    return propogate(Instrument, products, group);
}

namespace {

// Instruments are counted from 1. Written as !(d >= 1), the test turns away NaN along with 0 and
// negative numbers; 1.5 fails the floor comparison.
std::size_t indexArgument(const Value& v) {
    const double d = v.scalarValue();
    if (!(d >= 1) || d != std::floor(d)) platform::runtime::indexOutOfRange();
    return static_cast<std::size_t>(d);
}

// An empty value means no product names, so the steps that require a listed name find none and
// return early.
Names fieldList(const Value& v) {
    return v.isEmpty() ? Names() : v.cellTexts();
}

// The steps by name, as the module's local functions (used by its callers and tests alike).
void registerPropogatesurfacedata() {
    using platform::runtime::checkArgumentCount;
    using platform::runtime::EntryPoint;
    using platform::runtime::registerLocalFunction;
    const std::string module = "propogatesurfacedata";
    platform::runtime::registerEntryPoint({
        module,
        [](int, const Args& a) -> Results {
            // Runs the same propogate as the C++ function, but makes the group from the identifier
            // in the third argument instead of from an open file object.
            checkArgumentCount(a.size(), 3, 3);
            level4::ProductGroup group = level4::ProductGroup::forIdentifier(a[2], kGroup);
            return {propogate(a[0], Products::fromValue(a[1]), group).toValue()};
        },
        3,
        1,
    });
    registerLocalFunction(module, EntryPoint{"localPropogateEsSurface",
                                             [](int, const Args& a) -> Results {
                                                 checkArgumentCount(a.size(), 5, 5);
                                                 Products p = Products::fromValue(a[2]);
                                                 level4::ProductGroup group =
                                                     level4::ProductGroup::fromRecord(a[4]);
                                                 // The step changes the local p, so the result is
                                                 // built from p only after it has run. The group was
                                                 // made from the record in the last argument, and the
                                                 // same record goes to handBack afterwards.
                                                 localPropogateEsSurface(a[0], indexArgument(a[1]),
                                                                         p, a[3].text(), group);
                                                 (void)group.handBack(a[4]);
                                                 return {p.toValue()};
                                             },
                                             5, 1, module + "/localPropogateEsSurface", 199});
    // Ed, Ls and Ev share one argument list: instrument, index, products, product names, table
    // name and vgroup record. The step is captured by value because the registered function is
    // called after this registration has returned, when a reference to it would dangle.
    const auto sixArgumentStep = [&](const char* name, int line, auto step) {
        registerLocalFunction(module, EntryPoint{name,
                                                 [step](int, const Args& a) -> Results {
                                                     checkArgumentCount(a.size(), 6, 6);
                                                     Products p = Products::fromValue(a[2]);
                                                     level4::ProductGroup group =
                                                         level4::ProductGroup::fromRecord(a[5]);
                                                     step(a[0], indexArgument(a[1]), p,
                                                          fieldList(a[3]), a[4].text(), group);
                                                     (void)group.handBack(a[5]);
                                                     return {p.toValue()};
                                                 },
                                                 6, 1, module + "/" + name, line});
    };
    // The Ed step uses neither instrument nor index, yet the shared wrapper still checks the
    // index, so 0 is refused here too.
    sixArgumentStep("localPropogateEdSurface", 270,
                    [](const Value&, std::size_t, Products& p, const Names& f, const std::string& n,
                       level4::ProductGroup& vg) { localPropogateEdSurface(p, f, n, vg); });
    // Ls and Ev run the same function and differ only in the kind passed to it.
    sixArgumentStep(
        "localPropogateLsSurface", 330,
        [](const Value& in, std::size_t i, Products& p, const Names& f, const std::string& n,
           level4::ProductGroup& vg) { propagateBelowSurface(kLs, in, i, p, f, n, vg); });
    sixArgumentStep(
        "localPropogateEvSurface", 483,
        [](const Value& in, std::size_t i, Products& p, const Names& f, const std::string& n,
           level4::ProductGroup& vg) { propagateBelowSurface(kEv, in, i, p, f, n, vg); });
    // Registered with no result, since this step only reads the products and adds no field.
    registerLocalFunction(
        module, EntryPoint{"localWriteLuSurface",
                           [](int, const Args& a) -> Results {
                               checkArgumentCount(a.size(), 4, 4);
                               level4::ProductGroup group = level4::ProductGroup::fromRecord(a[3]);
                               localWriteLuSurface(Products::fromValue(a[0]), fieldList(a[1]),
                                                   a[2].text(), group);
                               (void)group.handBack(a[3]);
                               return {};
                           },
                           4, 0, module + "/localWriteLuSurface", 446});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
// Has the same name as the function that makes the product; only the entries namespace keeps the
// two apart.
void propogatesurfacedata() {
    registerPropogatesurfacedata();
}
}  // namespace entries

}  // namespace kelvara
