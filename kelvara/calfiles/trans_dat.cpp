#include "trans_dat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "context_io.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using namespace calfiles;

using platform::runtime::Value;

namespace {

enum class FieldKind { UnsignedInt, Single, Double, Text, None };

struct FieldPlan {
    std::size_t entry;   // index into datC
    std::size_t offset;  // first byte within the record
    std::size_t width;
    FieldKind kind;
};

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

template <std::size_t W>
void decodeUnsignedFixed(const std::uint8_t* base, const std::size_t* offsets, std::size_t count,
                         double* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* b = base + offsets[i];
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < W; ++k) v = (v << 8) | b[k];
        out[i] = static_cast<double>(v);
    }
}

// Most significant byte first; exact in integers while the value fits in 53 bits, otherwise
// summed in doubles byte by byte as wide fields always were.
void decodeUnsigned(const std::uint8_t* base, const std::size_t* offsets, std::size_t count,
                    std::size_t width, double* out) {
    switch (width) {
        case 1:
            return decodeUnsignedFixed<1>(base, offsets, count, out);
        case 2:
            return decodeUnsignedFixed<2>(base, offsets, count, out);
        case 3:
            return decodeUnsignedFixed<3>(base, offsets, count, out);
        case 4:
            return decodeUnsignedFixed<4>(base, offsets, count, out);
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

}  // namespace

TransDatResult trans_dat(std::span<const std::uint8_t> binar_datV,
                         std::span<const double> start_posV, const std::vector<std::string>& bytesC,
                         const std::vector<std::string>& typesC, std::size_t nSensors,
                         std::size_t rec_len) {
    std::vector<FieldPlan> plan;
    std::size_t nEntries = nSensors;
    std::size_t column = 0;
    for (std::size_t j = 0; j < bytesC.size(); ++j) {
        const std::size_t w = byteCount(bytesC[j]);
        if (w == 0) continue;
        const FieldKind kind = j < typesC.size() ? kindOf(typesC[j]) : FieldKind::None;
        plan.push_back({j, column, w, kind});
        column += w;
        nEntries = std::max(nEntries, j + 1);
    }
    // A record is never read shorter than its fields, whatever length the caller passed.
    const std::size_t recordLength = std::max(rec_len, column);

    TransDatResult result;
    std::vector<std::size_t> frameOffsets;
    frameOffsets.reserve(start_posV.size());
    for (std::size_t i = 0; i < start_posV.size(); ++i) {
        const double p = start_posV[i];
        const bool placed =
            p >= 1 && p == std::floor(p) &&
            p - 1 + static_cast<double>(recordLength) <= static_cast<double>(binar_datV.size());
        if (placed)
            frameOffsets.push_back(static_cast<std::size_t>(p) - 1);
        else
            result.droppedFrames.push_back(i + 1);
    }
    const std::size_t n = frameOffsets.size();

    std::vector<std::vector<double>> numeric(plan.size());
    std::vector<Value> text(plan.size());
    std::vector<char*> textData(plan.size(), nullptr);
    for (std::size_t f = 0; f < plan.size(); ++f) {
        if (plan[f].kind == FieldKind::Text) {
            text[f] = Value::zeros(n, plan[f].width, platform::runtime::ClassId::Char);
            textData[f] = n ? text[f].mutableChars().data() : nullptr;
        } else if (plan[f].kind != FieldKind::None) {
            numeric[f].resize(n);
        }
    }

    // Frames are taken in blocks that stay in cache; within a block each field is decoded over
    // all its frames at once, so every column is written sequentially.
    constexpr std::size_t kBlock = 2048;
    for (std::size_t r0 = 0; r0 < n; r0 += kBlock) {
        const std::size_t count = std::min(kBlock, n - r0);
        const std::size_t* offsets = frameOffsets.data() + r0;
        for (std::size_t f = 0; f < plan.size(); ++f) {
            const FieldPlan& p = plan[f];
            const std::uint8_t* base = binar_datV.data() + p.offset;
            switch (p.kind) {
                case FieldKind::UnsignedInt:
                    decodeUnsigned(base, offsets, count, p.width, numeric[f].data() + r0);
                    break;
                case FieldKind::Single:
                    for (std::size_t i = 0; i < count; ++i)
                        numeric[f][r0 + i] = std::bit_cast<float>(
                            static_cast<std::uint32_t>(bitPattern(base + offsets[i], p.width, 4)));
                    break;
                case FieldKind::Double:
                    for (std::size_t i = 0; i < count; ++i)
                        numeric[f][r0 + i] =
                            std::bit_cast<double>(bitPattern(base + offsets[i], p.width, 8));
                    break;
                case FieldKind::Text:
                    for (std::size_t k = 0; k < p.width; ++k) {
                        char* column = textData[f] + k * n + r0;
                        for (std::size_t i = 0; i < count; ++i)
                            column[i] = static_cast<char>(base[offsets[i] + k]);
                    }
                    break;
                case FieldKind::None:
                    break;
            }
        }
    }

    std::vector<Value> entries(nEntries);
    for (std::size_t f = 0; f < plan.size(); ++f) {
        Value& entry = entries[plan[f].entry];
        if (plan[f].kind == FieldKind::Text)
            entry = std::move(text[f]);
        else if (plan[f].kind == FieldKind::None)
            entry = Value();
        else
            entry = Value::column(std::move(numeric[f]));
    }
    result.datC = Value::cellRow(std::move(entries));

    if (!result.droppedFrames.empty()) {
        for (std::size_t i : result.droppedFrames)
            platform::runtime::printLine("trans_dat: frame " + std::to_string(i) + " at byte " +
                                         platform::runtime::num2str(start_posV[i - 1]) +
                                         " dropped: its record of " + std::to_string(recordLength) +
                                         " bytes runs past the end of the data (" +
                                         std::to_string(binar_datV.size()) + " bytes)");
        platform::runtime::printLine("trans_dat: " + std::to_string(result.droppedFrames.size()) +
                                     " of " + std::to_string(start_posV.size()) +
                                     " frames dropped");
    }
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
