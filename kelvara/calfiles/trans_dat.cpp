#include "trans_dat.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "context_io.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "platform/runtime/workers.h"

namespace kelvara {

using namespace calfiles;

using platform::runtime::Value;

namespace {

using FieldKind = TransDatKind;

FieldKind kindOf(const std::string& type) {
    const std::string t = platform::runtime::upper(type);
    if (t == "BU") return FieldKind::UnsignedInt;
    if (t == "BF") return FieldKind::Single;
    if (t == "BD") return FieldKind::Double;
    if (t == "AI" || t == "AS" || t == "AF") return FieldKind::Text;
    return FieldKind::None;
}

// A byte count that is not a whole non-negative number carries no bytes, like 0.
std::size_t byteCount(const std::string& text) {
    const double w = platform::runtime::str2double(text);
    if (!(w >= 1) || w != std::floor(w) || w > 1e9) return 0;
    return static_cast<std::size_t>(w);
}

// The big-endian number of the W bytes at b: on a little-endian processor a field of two or four
// bytes is loaded whole and its bytes swapped, one load instead of one per byte.
template <std::size_t W>
std::uint64_t bigEndian(const std::uint8_t* b) {
    if constexpr (std::endian::native != std::endian::little) {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < W; ++k) v = (v << 8) | b[k];
        return v;
    } else if constexpr (W == 1) {
        return b[0];
    } else if constexpr (W == 2) {
        std::uint16_t v;
        std::memcpy(&v, b, 2);
        return __builtin_bswap16(v);
    } else if constexpr (W == 4) {
        std::uint32_t v;
        std::memcpy(&v, b, 4);
        return __builtin_bswap32(v);
    } else {
        return bigEndian<W - 1>(b) << 8 | b[W - 1];
    }
}

template <std::size_t W, class Out>
void decodeUnsignedFixed(const std::uint8_t* base, const std::size_t* offsets, std::size_t count,
                         Out* out) {
    // A few frames a step: the loop's own count and test were as many instructions as a field's.
#pragma GCC unroll 4
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t v = bigEndian<W>(base + offsets[i]);
        if constexpr (std::is_same_v<Out, double>)
            // Under 2^53, converted as a signed number: one instruction, where an unsigned
            // conversion takes several.
            out[i] = static_cast<double>(static_cast<std::int64_t>(v));
        else
            out[i] = static_cast<Out>(v);
    }
}

// Widths of up to four bytes, exact in doubles and in words alike; false for any other width.
template <class Out>
bool decodeUpToFour(const std::uint8_t* base, const std::size_t* offsets, std::size_t count,
                    std::size_t width, Out* out) {
    switch (width) {
        case 1:
            decodeUnsignedFixed<1>(base, offsets, count, out);
            return true;
        case 2:
            decodeUnsignedFixed<2>(base, offsets, count, out);
            return true;
        case 3:
            decodeUnsignedFixed<3>(base, offsets, count, out);
            return true;
        case 4:
            decodeUnsignedFixed<4>(base, offsets, count, out);
            return true;
        default:
            return false;
    }
}

// Most significant byte first; exact in integers while the value fits in 53 bits, otherwise
// summed in doubles byte by byte as wide fields always were.
void decodeUnsigned(const std::uint8_t* base, const std::size_t* offsets, std::size_t count,
                    std::size_t width, double* out) {
    if (decodeUpToFour(base, offsets, count, width, out)) return;
    switch (width) {
        case 5:
            return decodeUnsignedFixed<5>(base, offsets, count, out);
        case 6:
            return decodeUnsignedFixed<6>(base, offsets, count, out);
        default:
            break;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* b = base + offsets[i];
        double acc = 0;
        for (std::size_t k = 0; k < width; ++k)
            acc += b[k] * std::ldexp(1.0, static_cast<int>(8 * (width - 1 - k)));
        out[i] = acc;
    }
}

// The last (low-order) `size` bytes of the field, zero-extended at the high end when narrower.
std::uint64_t bitPattern(const std::uint8_t* b, std::size_t w, std::size_t size) {
    const std::size_t first = w > size ? w - size : 0;
    std::uint64_t v = 0;
    for (std::size_t k = first; k < w; ++k) v = (v << 8) | b[k];
    return v;
}

// Frames are taken in blocks that stay in cache; within a block each field is decoded over all
// its frames at once, so every column is written sequentially. `block` gets the 0-based record
// offsets of frames [r0, r0 + count). Blocks of 256 records a hundred bytes apart stay in the
// first-level cache from one field to the next: at 2048 the fields took a fifth longer.
constexpr std::size_t kBlock = 256;

template <class PerBlock>
void forEachBlock(std::span<const double> start_posV, PerBlock perBlock) {
    std::size_t offsets[kBlock];
    for (std::size_t r0 = 0; r0 < start_posV.size(); r0 += kBlock) {
        const std::size_t count = std::min(kBlock, start_posV.size() - r0);
        // Positions are whole and far below 2^63: the signed conversion is one instruction.
        for (std::size_t i = 0; i < count; ++i)
            offsets[i] =
                static_cast<std::size_t>(static_cast<std::int64_t>(start_posV[r0 + i])) - 1;
        perBlock(r0, count, offsets);
    }
}

void decodeNumbers(const std::uint8_t* base, const std::size_t* offsets, std::size_t count,
                   const TransDatField& p, double* out) {
    switch (p.kind) {
        case FieldKind::UnsignedInt:
            decodeUnsigned(base, offsets, count, p.width, out);
            break;
        case FieldKind::Single:
            for (std::size_t i = 0; i < count; ++i)
                out[i] = std::bit_cast<float>(
                    static_cast<std::uint32_t>(bitPattern(base + offsets[i], p.width, 4)));
            break;
        case FieldKind::Double:
            for (std::size_t i = 0; i < count; ++i)
                out[i] = std::bit_cast<double>(bitPattern(base + offsets[i], p.width, 8));
            break;
        case FieldKind::Text:
        case FieldKind::None:
            break;
    }
}

// Whether every position is whole and in [1, last] (last below 2^52): adding and taking away
// 2^52 rounds a double to a whole number, so it is whole when that leaves it as it was.
bool allPlacedIn(std::span<const double> positions, double last) {
    constexpr double kRound = 4503599627370496.0;
    const double* p = positions.data();
    const std::size_t n = positions.size();
    std::size_t i = 0;
    bool allPlaced = true;
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1), end = _mm_set1_pd(last), round = _mm_set1_pd(kRound);
    __m128d placed = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    for (; i + 2 <= n; i += 2) {
        const __m128d v = _mm_loadu_pd(p + i);
        const __m128d whole = _mm_cmpeq_pd(_mm_sub_pd(_mm_add_pd(v, round), round), v);
        placed = _mm_and_pd(
            placed, _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(v, one), _mm_cmple_pd(v, end)), whole));
    }
    allPlaced = _mm_movemask_pd(placed) == 3;
#endif
    for (; i < n; ++i)
        allPlaced &= (p[i] >= 1) & (p[i] <= last) & ((p[i] + kRound) - kRound == p[i]);
    return allPlaced;
}

// The 1-based numbers of the frames whose record does not lie whole inside the data.
std::vector<std::size_t> unplacedFrames(std::size_t dataSize, std::span<const double> start_posV,
                                        const TransDatLayout& layout) {
    std::vector<std::size_t> dropped;
    const double recordLength = static_cast<double>(layout.recordLength);
    // Nearly always every frame is placed, which vector compares tell at once: millions of
    // positions, in chunks on the workers at once.
    if (const double last = static_cast<double>(dataSize) - recordLength + 1;
        last < 4503599627370496.0) {
        std::atomic<bool> allPlaced{true};
        platform::runtime::parallelFor(start_posV.size(), std::size_t{1} << 20,
                                       [&](std::size_t first, std::size_t count, std::size_t) {
                                           if (!allPlacedIn(start_posV.subspan(first, count), last))
                                               allPlaced = false;
                                       });
        if (allPlaced) return dropped;
    }
    for (std::size_t i = 0; i < start_posV.size(); ++i) {
        const double p = start_posV[i];
        const bool placed =
            p >= 1 && wholePosition(p) && p - 1 + recordLength <= static_cast<double>(dataSize);
        if (!placed) dropped.push_back(i + 1);
    }
    return dropped;
}

void printDropped(const std::vector<std::size_t>& dropped, std::size_t dataSize,
                  std::span<const double> start_posV, const TransDatLayout& layout) {
    if (dropped.empty()) return;
    for (std::size_t i : dropped)
        platform::runtime::printLine(
            "trans_dat: frame " + std::to_string(i) + " at byte " +
            platform::runtime::num2str(start_posV[i - 1]) + " dropped: its record of " +
            std::to_string(layout.recordLength) + " bytes runs past the end of the data (" +
            std::to_string(dataSize) + " bytes)");
    platform::runtime::printLine("trans_dat: " + std::to_string(dropped.size()) + " of " +
                                 std::to_string(start_posV.size()) + " frames dropped");
}

}  // namespace

// The start positions less the frames a decoder left out (1-based numbers, in any order).
std::vector<double> withoutDropped(std::vector<double> positions,
                                   const std::vector<std::size_t>& dropped) {
    if (dropped.empty()) return positions;
    std::vector<bool> gone(positions.size(), false);
    for (std::size_t f : dropped)
        if (f >= 1 && f <= positions.size()) gone[f - 1] = true;
    std::vector<double> kept;
    kept.reserve(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k)
        if (!gone[k]) kept.push_back(positions[k]);
    return kept;
}

TransDatLayout trans_dat_layout(const std::vector<std::string>& bytesC,
                                const std::vector<std::string>& typesC, std::size_t nSensors,
                                std::size_t rec_len) {
    TransDatLayout layout;
    layout.entries = nSensors;
    std::size_t column = 0;
    for (std::size_t j = 0; j < bytesC.size(); ++j) {
        const std::size_t w = byteCount(bytesC[j]);
        if (w == 0) continue;
        const FieldKind kind = j < typesC.size() ? kindOf(typesC[j]) : FieldKind::None;
        layout.fields.push_back({j, column, w, kind});
        column += w;
        layout.entries = std::max(layout.entries, j + 1);
    }
    // A record is never read shorter than its fields, whatever length the caller passed.
    layout.recordLength = std::max(rec_len, column);
    return layout;
}

std::vector<std::size_t> trans_dat_unplaced(std::size_t dataSize,
                                            std::span<const double> start_posV,
                                            const TransDatLayout& layout) {
    return unplacedFrames(dataSize, start_posV, layout);
}

std::vector<std::size_t> trans_dat_dropped(std::size_t dataSize, std::span<const double> start_posV,
                                           const TransDatLayout& layout) {
    const std::vector<std::size_t> dropped = unplacedFrames(dataSize, start_posV, layout);
    printDropped(dropped, dataSize, start_posV, layout);
    return dropped;
}

void trans_dat_numbers(std::span<const std::uint8_t> binar_datV, std::span<const double> start_posV,
                       std::span<const TransDatField> fields, std::span<double* const> out) {
    forEachBlock(start_posV, [&](std::size_t r0, std::size_t count, const std::size_t* offsets) {
        for (std::size_t f = 0; f < fields.size(); ++f)
            decodeNumbers(binar_datV.data() + fields[f].offset, offsets, count, fields[f],
                          out[f] + r0);
    });
}

bool trans_dat_word_field(const TransDatField& field) {
    return field.kind == FieldKind::UnsignedInt && field.width >= 1 && field.width <= 4;
}

void trans_dat_words(std::span<const std::uint8_t> binar_datV, std::span<const double> start_posV,
                     std::span<const TransDatField> fields, std::span<std::uint32_t* const> out) {
    forEachBlock(start_posV, [&](std::size_t r0, std::size_t count, const std::size_t* offsets) {
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::uint8_t* base = binar_datV.data() + fields[f].offset;
            if (!decodeUpToFour(base, offsets, count, fields[f].width, out[f] + r0))
                platform::runtime::error("trans_dat_words: a field of " +
                                         std::to_string(fields[f].width) +
                                         " bytes does not fit in a word");
        }
    });
}

void trans_dat_text_rows(std::span<const std::uint8_t> binar_datV,
                         std::span<const double> start_posV, const TransDatField& field, char* data,
                         std::size_t rows) {
    const std::uint8_t* base = binar_datV.data() + field.offset;
    forEachBlock(start_posV, [&](std::size_t r0, std::size_t count, const std::size_t* offsets) {
        for (std::size_t k = 0; k < field.width; ++k) {
            char* column = data + k * rows + r0;
            for (std::size_t i = 0; i < count; ++i)
                column[i] = static_cast<char>(base[offsets[i] + k]);
        }
    });
}

Value trans_dat_text(std::span<const std::uint8_t> binar_datV, std::span<const double> start_posV,
                     const TransDatField& field) {
    const std::size_t n = start_posV.size();
    Value text = Value::zeros(n, field.width, platform::runtime::ClassId::Char);
    if (n == 0) return text;
    char* data = text.mutableChars().data();
    // Chunks of frames on the workers at once, each filling its own rows.
    constexpr std::size_t kRowsPerChunk = 16384;
    platform::runtime::parallelFor(
        n, kRowsPerChunk, [&](std::size_t first, std::size_t rows, std::size_t) {
            trans_dat_text_rows(binar_datV, start_posV.subspan(first, rows), field, data + first,
                                n);
        });
    return text;
}

TransDatResult trans_dat(std::span<const std::uint8_t> binar_datV,
                         std::span<const double> start_posV, const std::vector<std::string>& bytesC,
                         const std::vector<std::string>& typesC, std::size_t nSensors,
                         std::size_t rec_len) {
    const TransDatLayout layout = trans_dat_layout(bytesC, typesC, nSensors, rec_len);
    TransDatResult result;
    // The dropped frames' lines come after the decoding, as they always did.
    const std::vector<std::size_t> dropped = unplacedFrames(binar_datV.size(), start_posV, layout);
    std::vector<double> kept;
    std::span<const double> frames = start_posV;
    if (!dropped.empty()) {
        kept = withoutDropped({start_posV.begin(), start_posV.end()}, dropped);
        frames = kept;
    }
    const std::size_t n = frames.size();

    std::vector<Value> entries(layout.entries);
    std::vector<TransDatField> numeric;
    std::vector<std::vector<double>> columns;
    for (const TransDatField& f : layout.fields) {
        if (f.kind == FieldKind::Text) {
            entries[f.entry] = trans_dat_text(binar_datV, frames, f);
        } else if (f.kind == FieldKind::None) {
            entries[f.entry] = Value();
        } else {
            numeric.push_back(f);
            columns.emplace_back(n);
        }
    }
    std::vector<double*> out;
    for (auto& c : columns) out.push_back(c.data());
    trans_dat_numbers(binar_datV, frames, numeric, out);
    for (std::size_t f = 0; f < numeric.size(); ++f)
        entries[numeric[f].entry] = Value::column(std::move(columns[f]));
    result.datC = Value::cellRow(std::move(entries));
    printDropped(dropped, binar_datV.size(), start_posV, layout);
    result.droppedFrames = dropped;
    return result;
}

namespace {

using platform::runtime::Args;
using platform::runtime::Results;

void registerTransDat() {
    platform::runtime::registerEntryPoint({
        "trans_dat",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 6, 6);
            const auto bytes = bytesOf(a[0]);
            const auto starts = numbersOf(a[1]);
            const double recLen = a[5].isEmpty() ? 0 : a[5].number(0);
            return {trans_dat(bytes, starts, textsOf(a[2]), textsOf(a[3]), a[4].numel(),
                              recLen > 0 ? static_cast<std::size_t>(recLen) : 0)
                        .datC};
        },
        6,
        1,
        "trans_dat",
        13,
    });
}

// The columns `c1` to `c2` of a frame-by-byte matrix as unsigned integers, first column most
// significant.
void registerGetBinaryNumM() {
    platform::runtime::registerLocalFunction(
        "trans_dat", {
                         "get_binary_numM",
                         [](int, const Args& a) -> Results {
                             platform::runtime::checkArgumentCount(a.size(), 4, 4);
                             const Value& m = a[3];
                             const std::size_t c1 = static_cast<std::size_t>(a[1].scalarValue());
                             const std::size_t c2 = static_cast<std::size_t>(a[2].scalarValue());
                             if (c1 < 1 || c2 > m.cols()) platform::runtime::indexOutOfRange();
                             std::vector<double> out(m.rows(), 0.0);
                             for (std::size_t c = c1; c <= c2; ++c) {
                                 const double weight =
                                     std::ldexp(1.0, static_cast<int>(8 * (c2 - c)));
                                 for (std::size_t r = 0; r < m.rows(); ++r)
                                     out[r] += m.number((c - 1) * m.rows() + r) * weight;
                             }
                             return {Value::column(std::move(out))};
                         },
                         4,
                         1,
                         "trans_dat/get_binary_numM",
                         116,
                     });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void trans_dat() {
    registerTransDat();
    registerGetBinaryNumM();
}
}  // namespace entries

}  // namespace kelvara
