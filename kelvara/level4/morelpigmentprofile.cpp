#include "kelvara/level4/morelpigmentprofile.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/level4/morel_tables.h"
#include "kelvara/level4/pigment_surface.h"
#include "kelvara/level4/products.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTargetBand = 490;
const std::vector<std::string> ED_K_sensors = {"ED_downcast_K"};

// Rounds halves away from zero.
double rounded(double x) {
    return std::round(x);
}

// The real part of base^q, a negative base taking the principal complex power.
double realPower(double base, double q) {
    return base < 0 ? std::real(std::pow(std::complex<double>(base), q)) : std::pow(base, q);
}

// A common wavelength of the K spectrum and the tables: its position in each.
struct CommonBand {
    double wavelength;
    std::size_t index_Kw;
    std::size_t index_K;
};

// The values occurring in both, ascending, each once, with the first position in each.
std::vector<CommonBand> intersect(const std::vector<double>& kw, const std::vector<double>& k) {
    std::vector<CommonBand> common;
    for (std::size_t i = 0; i < kw.size(); ++i) {
        bool seen = false;
        for (const CommonBand& c : common) seen = seen || c.wavelength == kw[i];
        if (seen) continue;
        for (std::size_t j = 0; j < k.size(); ++j)
            if (k[j] == kw[i]) {
                common.push_back({kw[i], i, j});
                break;
            }
    }
    std::sort(common.begin(), common.end(),
              [](const CommonBand& a, const CommonBand& b) { return a.wavelength < b.wavelength; });
    return common;
}

// The band nearest 490 nm: between the first band above 490 and the one before it the nearer,
// the upper on a tie; with no band on one side of 490, the band nearest to it.
std::optional<std::size_t> bandNear490(const std::vector<CommonBand>& common) {
    if (common.empty()) return std::nullopt;
    for (std::size_t k = 0; k < common.size(); ++k) {
        if (common[k].wavelength <= kTargetBand) continue;
        if (k == 0) return 0;
        const double prev_delta = kTargetBand - common[k - 1].wavelength;
        const double next_delta = common[k].wavelength - kTargetBand;
        return prev_delta < next_delta ? k - 1 : k;
    }
    return common.size() - 1;
}

double at(const std::vector<double>& v, std::size_t i) {
    return i < v.size() ? v[i] : kNaN;
}

// The depths of the first instrument holding a table "ED" + cast.
Value downcastDepths(const Value& Instrument, const std::string& cast) {
    const std::string table = "ED" + cast;
    const std::size_t n = Instrument.isStruct() ? Instrument.numel() : 0;
    for (std::size_t i = 0; i < n; ++i)
        for (const std::string& name : level4::streamNames(Instrument, i))
            if (name.compare(0, table.size(), table) == 0)
                return level4::streamField(Instrument, i, table + "_depth");
    return Value();
}

// Writes the profile of one K field; false when there is nothing to write.
bool writeProfile(const Value& Instrument, const Products& record, const std::string& K_name,
                  const MorelTable& chi, const MorelTable& eps, const MorelTable& kw,
                  level4::ProductGroup& group, bool& stop) {
    const std::vector<std::string> words = strread(K_name, "_");
    const std::string cast = words.size() > 1 ? "_" + words[1] : std::string();
    const Value depth = downcastDepths(Instrument, cast);
    const Value& K_data = record.get(K_name);
    const std::string wavelengths_name =
        record.findCaseBlind("ED" + cast + "_data_surf_wavelengths");
    if (wavelengths_name.empty())
        platform::runtime::undefinedError("ED" + cast + "_data_surf_wavelengths");
    std::vector<double> K_wavelengths;
    for (const double w : record.get(wavelengths_name).numbers())
        K_wavelengths.push_back(rounded(w));

    // A missing or damaged table leaves nothing to invert with (its loader has said which).
    if (!chi.loaded() || !eps.loaded() || !kw.loaded()) return false;
    const std::vector<CommonBand> common = intersect(kw.wavelengths, K_wavelengths);
    const std::optional<std::size_t> band = bandNear490(common);
    if (!band) return false;
    // One record per depth: K rows without their depths cannot be written as a profile.
    const std::size_t rows = K_data.isEmpty() ? 0 : K_data.rows();
    if (rows == 0 || depth.numel() != rows) {
        printLine("MorelPigmentProfile: " + K_name + " has " + std::to_string(rows) +
                  " depths but ED" + cast + " has " + std::to_string(depth.numel()));
        return false;
    }
    const CommonBand& b = common[*band];
    const double Kw = at(kw.values, b.index_Kw), chi_b = at(chi.values, b.index_Kw),
                 e = at(eps.values, b.index_Kw);
    const auto K = K_data.numbers();
    std::vector<double> chlorophyll(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        double d = (b.index_K < K_data.cols() ? K[b.index_K * rows + r] : kNaN) - Kw;
        if (d < 0) d = kNaN;
        chlorophyll[r] = realPower(d / chi_b, 1 / e);
    }
    if (!group.open()) {
        stop = true;
        return false;
    }
    const auto depths = depth.numbers();
    (void)group.writeTable(
        "Morel_Chl",
        {{"Depth", "m", Value::row(std::vector<double>(depths.begin(), depths.end()))},
         {platform::runtime::num2str(b.wavelength), "ug/l", Value::row(std::move(chlorophyll))}});
    return true;
}

void morelProfile(const Value& Instrument, const Products& record, level4::ProductGroup& group) {
    if (record.empty()) return;
    const MorelTable chi = load_morel_table("MOR2001CHI.FIT");
    const MorelTable eps = load_morel_table("MOR2001EPS.FIT");
    const MorelTable kw = load_morel_table("MOR2001KW.FIT");
    int profile_size = 0;
    for (const std::string& sensor : ED_K_sensors) {
        const std::string K_name = record.findCaseBlind(sensor);
        if (K_name.empty()) continue;
        bool stop = false;
        if (writeProfile(Instrument, record, K_name, chi, eps, kw, group, stop)) ++profile_size;
        if (stop) return;
    }
    if (profile_size == 0)
        printLine("MorelPigmentProfile: Morel 2001 Chlorophyll Profile could not be calculated.");
}

void registerMorelpigmentprofile() {
    platform::runtime::registerEntryPoint({
        "morelpigmentprofile",
        [](int, const Args& a) -> Results {
            if (a.size() < 1) platform::runtime::undefinedError("Instrument");
            if (a.size() < 2) platform::runtime::undefinedError("Products");
            if (a.size() < 3) platform::runtime::undefinedError("Vgroup");
            level4::ProductGroup group = level4::ProductGroup::fromRecord(a[2]);
            morelProfile(a[0], Products::fromValue(a[1]), group);
            return {group.handBack(a[2])};
        },
        3,
        1,
    });
}

}  // namespace

void morelpigmentprofile(const Value& Instrument, const Products& products,
                         level4::ChlorophyllGroup& group) {
    morelProfile(Instrument, products, group);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void morelpigmentprofile() {
    registerMorelpigmentprofile();
}
}  // namespace entries

}  // namespace kelvara
