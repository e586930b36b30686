// Many texts of one layout read as numbers, as str2double reads them: the fields of a day's
// telemetry keep their length and the place of their point from frame to frame ("4807.0380",
// "254272.750"), so once a layout is known a text of it is judged by one comparison of sixteen
// bytes and its digits gathered eight at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::runtime {

class DecimalReader {
  public:
    // str2double(text), where `readable` bytes from text.data() on may be read (at least
    // text.size()).
    double read(std::string_view text, std::size_t readable) {
#if defined(__SSE2__)
        if (readable >= 16 && text.size() == length_ && length_ > 0) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
            const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
            const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
            const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(isDigit)) & inText_;
            const unsigned points =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')))) &
                inText_;
            if (digits == digits_ && points == points_) {
                const __m128i values = _mm_and_si128(d, isDigit);
                return value(static_cast<std::uint64_t>(_mm_cvtsi128_si64(values)),
                             static_cast<std::uint64_t>(
                                 _mm_cvtsi128_si64(_mm_unpackhi_epi64(values, values))));
            }
        }
#endif
        return learn(text, readable);
    }

  private:
    // Up to eight digit values, one a byte with the most significant first, as one number.
    static std::uint64_t eightDigits(std::uint64_t w) {
        w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
        w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
        return (w * 10000 + (w >> 32)) & 0xFFFFFFFFull;
    }
    // eightDigits of `a` and of `b`, side by side in one register: pairs, fours and eights each
    // made by multiplying and adding all lanes at once.
    static std::uint64_t twoEightDigits(std::uint64_t a, std::uint64_t b, std::uint64_t scale) {
#if defined(__SSE2__)
        __m128i x = _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
        x = _mm_add_epi16(
            _mm_mullo_epi16(_mm_and_si128(x, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
            _mm_srli_epi16(x, 8));
        x = _mm_madd_epi16(x, _mm_set1_epi32(0x00010064));                      // 100 and 1
        x = _mm_madd_epi16(_mm_packs_epi32(x, x), _mm_set1_epi32(0x00012710));  // 10000 and 1
        const auto first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
        const auto second = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
        return first * scale + second;
#else
        return eightDigits(a) * scale + eightDigits(b);
#endif
    }
    // The number of the layout's text whose bytes' digit values (the point's byte zero) are
    // `low` (bytes 0 to 7) and `high`.
    double value(std::uint64_t low, std::uint64_t high) const {
        // Digits fewer than 2^53, converted as signed numbers: one instruction, where an unsigned
        // conversion takes several.
        const std::uint64_t whole = point_ == 0 ? 0 : low << wholeShift_;
        if (!hasPoint_) return static_cast<double>(static_cast<std::int64_t>(eightDigits(whole)));
        // The eight bytes ending with the text's last, the digits before the fraction's masked
        // off.
        const std::uint64_t top = fracShift_ == 0 ? high
                                  : fracShift_ < 64
                                      ? (high << fracShift_) | (low >> (64 - fracShift_))
                                      : low << (fracShift_ - 64);
        const std::uint64_t fraction = top & fracMask_;
        // At most fifteen digits: exact, as is the power of ten, so one division rounds
        // correctly. Eight or fewer are gathered as one word, the whole part's moved down to
        // stand before the fraction's.
        const std::uint64_t digits = oneWord_ ? eightDigits((whole >> fracBits_) | fraction)
                                              : twoEightDigits(whole, fraction, scale_);
        return static_cast<double>(static_cast<std::int64_t>(digits)) / scaleValue_;
    }
    // str2double(text); the text's layout is kept when it is one of at most eight digits before
    // and after a point.
    double learn(std::string_view text, std::size_t readable);

    std::size_t length_ = 0;  // 0: no layout kept
    unsigned inText_ = 0, digits_ = 0, points_ = 0;
    bool hasPoint_ = false;
    std::size_t point_ = 0;
    unsigned wholeShift_ = 0, fracShift_ = 0, fracBits_ = 0;
    bool oneWord_ = false;
    std::uint64_t fracMask_ = 0, scale_ = 1;
    double scaleValue_ = 1;
};

}  // namespace platform::runtime
