/*
 * Carries the two multicast writers' inputs between positional arguments, named runtime values and
 * the fits structure, and holds the messages and checks both writers share. registerWriter wraps a
 * writer in an entry that picks the arguments by position, converts them through fits() and
 * returns the writer's status. Conversion comes before the writer runs, so a value of the wrong
 * class raises its error before a file is opened. Both factories fill the structure by position
 * and therefore depend on the order of its members.
 */
#include "kelvara/multicast/multicast_writer_inputs.h"

#include <cmath>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

MulticastWriterInputs MulticastWriterInputs::fromArgs(const Args& a) {
    // Every input is required; one not passed is undefined when read.
    if (a.size() < 19) platform::runtime::inputUndefined();
    // Arguments 0 and 1 are the folder and the file name, so a[2] to a[18] fill the seventeen
    // members in declaration order. The numeric members share one type, so the compiler would not
    // notice two being swapped.
    return {a[2],  a[3],  a[4],  a[5],  a[6],  a[7],  a[8],  a[9], a[10],
            a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18]};
}

MulticastWriterInputs MulticastWriterInputs::fromFits(const Value& fulltagC, const Value& tagDatC,
                                                      const MulticastLevel4Result& f) {
    // A quantity without values is an empty matrix, as the entry gives it.
    const auto row = [](const std::vector<double>& v) {
        return v.empty() ? Value() : Value::row(v);
    };
    return {
        fulltagC,           tagDatC,           row(f.LuK),        row(f.LuK_SE),      row(f.Lu0neg),
        row(f.LuLw),        row(f.LuLw_SEneg), row(f.LuLw_SEpos), row(f.EdK),         row(f.EdK_SE),
        row(f.Ed0neg),      row(f.Ed0pos),     row(f.EsAvg),      row(f.SolIrradAvg), row(f.Lwn),
        row(f.OptWaveLenV), f.OptUnitsC};
}

// Four results change their names on the way: AvgEs becomes EsAvg, SolIrrad SolIrradAvg, WLenOpt
// OptWaveLenV and UnitsOpt OptUnitsC. Lengths are not compared here; each writer does that against
// the wavelengths.
MulticastLevel4Result MulticastWriterInputs::fits() const {
    const auto numbers = [](const Value& v, const char* name) {
        const auto n = multicast_writer::numericVector(v, name).numbers();
        return std::vector<double>(n.begin(), n.end());
    };
    MulticastLevel4Result f;
    f.fulltagC = fulltagC;
    f.tagDatC = tagDatC;
    f.LuK = numbers(LuK, "LuK");
    f.LuK_SE = numbers(LuK_SE, "LuK_SE");
    f.Lu0neg = numbers(Lu0neg, "Lu0neg");
    f.LuLw = numbers(LuLw, "LuLw");
    f.LuLw_SEneg = numbers(LuLw_SEneg, "LuLw_SEneg");
    f.LuLw_SEpos = numbers(LuLw_SEpos, "LuLw_SEpos");
    f.EdK = numbers(EdK, "EdK");
    f.EdK_SE = numbers(EdK_SE, "EdK_SE");
    f.Ed0neg = numbers(Ed0neg, "Ed0neg");
    f.Ed0pos = numbers(Ed0pos, "Ed0pos");
    f.EsAvg = numbers(AvgEs, "AvgEs");
    f.SolIrradAvg = numbers(SolIrrad, "SolIrrad");
    f.Lwn = numbers(Lwn, "Lwn");
    f.OptWaveLenV = numbers(WLenOpt, "WLenOpt");
    f.OptUnitsC = UnitsOpt;
    return f;
}

namespace multicast_writer {

Value numericVector(const Value& v, const char* name) {
    // An empty value passes whatever its class, because empty is how a quantity that was not
    // obtained arrives.
    if (v.isEmpty() || v.isNumberLike()) return v;
    platform::runtime::error(
        "kelvara:multicast:argument",
        std::string(name) + " must be a numeric vector, not " + std::string(v.className()));
}

std::string stopLine(const std::string& writer, const std::string& file, const std::string& why) {
    return writer + ": Unable to write " + file + ": " + why + "; the file is not written.";
}

std::string shortVector(const std::string& quantity, std::size_t values, std::size_t wavelengths) {
    return quantity + " holds " + std::to_string(values) + " values for " +
           std::to_string(wavelengths) + " wavelengths";
}

std::vector<std::size_t> withoutSolarIrradiance(const std::string& writer, const std::string& file,
                                                std::span<const double> wavelengths,
                                                std::span<const double> SolIrrad) {
    std::vector<std::size_t> missing;
    std::string named;
    // Stops at the shorter vector, so an empty SolIrrad yields no positions and prints nothing.
    // For 340, 412 and 443 nm with NaN only at the first, the result is {0} and the line names
    // 340.00 nm.
    for (std::size_t k = 0; k < wavelengths.size() && k < SolIrrad.size(); ++k) {
        if (!std::isnan(SolIrrad[k])) continue;
        missing.push_back(k);
        named += (named.empty() ? "" : ", ") + platform::runtime::num2str(wavelengths[k], "%.2f");
    }
    if (missing.empty()) return missing;
    // The first wording needs a NaN at every wavelength; if SolIrrad is shorter than the
    // wavelengths, the second is used even when all its values are NaN.
    const std::string where =
        missing.size() == wavelengths.size()
            ? "no extraterrestrial solar table was loaded, so F0 and Lwn of " + file +
                  " are written as -999"
            : "the extraterrestrial solar table does not reach " + named +
                  " nm, so F0 and Lwn of " + file + " are written there as -999";
    platform::runtime::printLine(writer + ": " + where);
    return missing;
}

void registerWriter(const char* name, int line, WriterFunction writer) {
    // The writer is captured by value, so the entry stays usable after registration returns. The
    // clock is passed explicitly because a call through a function pointer has no default
    // arguments.
    const auto entry = [writer](int, const Args& a) -> Results {
        if (a.size() < 2) platform::runtime::inputUndefined();
        const MulticastWriterInputs in = MulticastWriterInputs::fromArgs(a);
        const int status = writer(platform::runtime::textOf(a[0]), platform::runtime::textOf(a[1]),
                                  in.fulltagC, in.tagDatC, in.fits(), systemClock);
        // Also when no result is asked for: the caller's check of the last call.
        return {Value(static_cast<double>(status))};
    };
    platform::runtime::registerEntryPoint({name, entry, 19, 1, name, line});
}

}  // namespace multicast_writer

}  // namespace kelvara
