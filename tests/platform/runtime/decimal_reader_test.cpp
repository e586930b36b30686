/*
 * Checks that one DecimalReader, fed many texts in turn, gives the same doubles as str2double on
 * each text alone. A fixed list and seeded random runs supply the texts, and each is read with
 * different bytes following it. The reader outlives the single text, so a result that leaned on
 * the text before it would show up as a mismatch.
 */
#include "platform/runtime/decimal_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/builtins_text.h"

namespace rt = platform::runtime;

namespace {

// Runs of texts of one layout with texts of other layouts, and of none, among them: each must
// read as str2double reads it alone, bit for bit, whatever bytes follow it.
std::vector<std::string> textsToRead() {
    std::vector<std::string> texts{"4807.0380",
                                   "4807.0390",
                                   "4807x0380",
                                   "4807.038",
                                   "48070380",
                                   "4807..380",
                                   ".",
                                   "5.",
                                   ".5",
                                   "5",
                                   "",
                                   "-4807.038",
                                   "4807.0380",
                                   " 4807.038",
                                   "12345678",
                                   "123456789",
                                   "1.5e3",
                                   "99999999.99999999",
                                   "1.2.3",
                                   "12345678.1234567",
                                   "123456789.5",
                                   "1.123456789",
                                   "0000.0000",
                                   "4807.0380",
                                   "4807,0380",
                                   "4807.03a0"};
    // A constant seed makes the texts the same on each run, so a failure can be repeated.
    std::uint64_t seed = 11;
    const auto next = [&](std::uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % n;
    };
    for (int run = 0; run < 3000; ++run) {
        // One layout is drawn per run and shared by its 1 to 12 texts: whole 4, fraction 3 and a
        // point give texts like 1234.567. Both counts may be 0, which leaves "." or an empty text.
        const std::uint64_t whole = next(10), fraction = next(10), point = next(5) != 0;
        for (std::uint64_t k = 0, count = 1 + next(12); k < count; ++k) {
            std::string t;
            for (std::uint64_t d = 0; d < whole; ++d)
                t.push_back(static_cast<char>('0' + next(10)));
            if (point) t.push_back('.');
            for (std::uint64_t d = 0; d < fraction; ++d)
                t.push_back(static_cast<char>('0' + next(10)));
            // About one text in ten has a character replaced, breaking the layout mid-run. '/' and
            // ':' sit just below '0' and just above '9' in ASCII, so they probe the edges of a
            // digit test.
            if (next(10) == 0 && !t.empty()) t[next(t.size())] = "-+e .,x/:0"[next(10)];
            texts.push_back(std::move(t));
        }
    }
    return texts;
}

}  // namespace

TEST(DecimalReader, EveryTextReadsAsStr2doubleReadsItAlone) {
    const std::vector<std::string> texts = textsToRead();
    for (const char* after : {"", "7", ".", "0000000000000000", "................"}) {
        SCOPED_TRACE(std::string("followed by \"") + after + "\"");
        rt::DecimalReader reader;
        for (const auto& t : texts) {
            std::string bytes = t + after;
            // Padding leaves sixteen readable bytes past the text. "5." followed by "7" becomes
            // "5.7999...", so reading beyond the text's two characters would change the number.
            bytes.resize(std::max(bytes.size(), t.size() + 16), '9');
            const double read = reader.read(std::string_view(bytes.data(), t.size()), bytes.size());
            const double alone = rt::str2double(std::string_view(t));
            // Comparing bits lets a NaN match an identical NaN, which == would refuse, and tells
            // -0.0 from 0.0.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(alone))
                << '"' << t << "\" gave " << read << " for " << alone;
        }
    }
}

TEST(DecimalReader, FewerThanSixteenReadableBytesAreReadAsTheyAre) {
    rt::DecimalReader reader;
    // Nine bytes with no padding, so the size passed is the text's own length; the repeats read it
    // again after a text of the same layout.
    const std::string bytes = "4807.0380";
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(reader.read(bytes, bytes.size()), rt::str2double(std::string_view(bytes)));
}
