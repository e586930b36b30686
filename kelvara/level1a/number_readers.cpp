#include "number_readers.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/runtime/decimal_reader.h"
#include "platform/runtime/workers.h"

namespace kelvara::level1a {

namespace {

// A logger date stamp is year * 1000 + day of year (years 1900 to 2099); a time stamp is
// hhmmssmmm (up to 23 hours). Judged as the whole numbers they are read as.
bool plausibleDate(std::uint32_t v) {
    if (v < 1900000 || v >= 2100000) return false;
    const std::uint32_t y = v / 1000, day = v % 1000;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return day >= 1 && day <= (leap ? 366u : 365u);
}

// Minutes and seconds under 60, as remainders: mmssmmm under 6000000 and ssmmm under 60000.
bool plausibleTime(std::uint32_t v) {
    return v < 240000000 && v % 10000000 < 6000000 && v % 100000 < 60000;
}

// A stamp held as a double: a whole number in the word's range, judged as that word.
std::optional<std::uint32_t> stampWord(double d) {
    if (!(d >= 0 && d < 4294967296.0)) return std::nullopt;
    const auto v = static_cast<std::uint32_t>(d);
    if (static_cast<double>(v) != d) return std::nullopt;
    return v;
}

bool plausibleDate(double d) {
    const auto v = stampWord(d);
    return v && plausibleDate(*v);
}

bool plausibleTime(double t) {
    const auto v = stampWord(t);
    return v && plausibleTime(*v);
}

// Judged in chunks on the workers at once, each listing its own rows.
template <class T>
std::vector<std::size_t> implausibleStampsOf(std::span<const T> dates, std::span<const T> times) {
    constexpr std::size_t kChunk = 65536;
    std::vector<std::vector<std::size_t>> badIn((dates.size() + kChunk - 1) / kChunk);
    platform::runtime::parallelFor(dates.size(), kChunk,
                                   [&](std::size_t first, std::size_t count, std::size_t) {
                                       std::vector<std::size_t>& out = badIn[first / kChunk];
                                       // A day's frames share a few dates: one equal to the last
                                       // judged is judged alike.
                                       T lastDate{};
                                       bool judged = false, lastGood = false;
                                       for (std::size_t r = first; r < first + count; ++r) {
                                           const T date = dates[r];
                                           if (!judged || !(date == lastDate)) {
                                               judged = true;
                                               lastDate = date;
                                               lastGood = plausibleDate(date);
                                           }
                                           if (!lastGood || !plausibleTime(times[r]))
                                               out.push_back(r);
                                       }
                                   });
    std::vector<std::size_t> bad;
    for (const auto& chunk : badIn) bad.insert(bad.end(), chunk.begin(), chunk.end());
    return bad;
}

}  // namespace

std::vector<std::size_t> implausibleStamps(std::span<const double> dates,
                                           std::span<const double> times) {
    return implausibleStampsOf(dates, times);
}

std::vector<std::size_t> implausibleStamps(std::span<const std::uint32_t> dates,
                                           std::span<const std::uint32_t> times) {
    return implausibleStampsOf(dates, times);
}

void textNumbers(Bytes data, std::span<const double> positions, const TransDatField& field,
                 double* out) {
    const char* base = reinterpret_cast<const char*>(data.data()) + field.offset;
    const std::size_t readable = data.size() - field.offset;
    platform::runtime::DecimalReader reader;
    for (std::size_t j = 0; j < positions.size(); ++j) {
        const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(positions[j])) - 1;
        out[j] = reader.read(std::string_view(base + at, field.width), readable - at);
    }
}

}  // namespace kelvara::level1a
