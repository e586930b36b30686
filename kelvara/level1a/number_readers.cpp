#include "number_readers.h"

#include <cstdint>
#include <string_view>

#include "platform/runtime/decimal_reader.h"

namespace kelvara::level1a {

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
