/*
 * Takes the slow path of a reader for texts of one layout: it converts the text with str2double,
 * then works out the masks and shifts with which read() and value() handle later texts of the same
 * length and point position.
 */
#include "decimal_reader.h"

#include <cmath>

#include "builtins_text.h"

namespace platform::runtime {

double DecimalReader::learn(std::string_view text, std::size_t readable) {
    const double number = str2double(text);
    // Cleared first, so a text that returns early below leaves no layout and the next read comes
    // here again.
    length_ = 0;
    const std::size_t n = text.size();
    if (n == 0 || n > 16 || readable < 16 || std::isnan(number)) return number;
    std::size_t point = n, digits = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (text[k] >= '0' && text[k] <= '9') {
            ++digits;
        } else if (text[k] == '.' && point == n) {
            point = k;
        } else {
            return number;
        }
    }
    const bool hasPoint = point < n;
    const std::size_t fracDigits = hasPoint ? n - point - 1 : 0;
    if (digits == 0 || point > 8 || fracDigits > 8) return number;
    length_ = n;
    inText_ = (1u << n) - 1;
    points_ = hasPoint ? 1u << point : 0;
    digits_ = inText_ & ~points_;
    hasPoint_ = hasPoint;
    point_ = point;
    wholeShift_ = point == 0 ? 0 : static_cast<unsigned>(8 * (8 - point));
    fracShift_ = static_cast<unsigned>(8 * (16 - n));
    // For "254272.750" the three fraction digits keep the top three bytes. With no fraction the
    // shift would be 64 bits, which is undefined, hence the zero.
    fracMask_ = fracDigits == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - fracDigits));
    fracBits_ = static_cast<unsigned>(8 * fracDigits);
    // Eight digits of fraction take the whole word: the whole part (none then) stays apart.
    oneWord_ = point + fracDigits <= 8 && fracDigits < 8;
    scale_ = 1;
    for (std::size_t k = 0; k < fracDigits; ++k) scale_ *= 10;
    scaleValue_ = static_cast<double>(scale_);
    return number;
}

}  // namespace platform::runtime
