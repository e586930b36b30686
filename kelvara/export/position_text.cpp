/*
 * Turns a free-form position text into signed decimal degrees and a hemisphere letter. The text is
 * cut into tokens; one pass over them looks for the letter, then the first token gives the degrees
 * and up to two more add minutes and seconds. Each later step builds on the sign settled before
 * it.
 */
#include "kelvara/export/position_text.h"

#include <cmath>
#include <vector>

#include "kelvara/levelfile/look_fc.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string nonLetters(const std::string& token) {
    std::string out;
    for (char c : token)
        if (!isLetter(c)) out += c;
    return out;
}

// Minutes and seconds keep only digits and points: marks such as the apostrophe after the minutes
// or a stray sign are dropped, where the degrees take every non-letter.
std::string numberCharacters(const std::string& token) {
    std::string out;
    // Each character is converted alone, so digits pass and a sign, which is no number by itself,
    // is dropped.
    for (char c : nonLetters(token))
        if (c == '.' || !std::isnan(platform::runtime::str2double(std::string(1, c)))) out += c;
    return out;
}

// Extends the magnitude away from zero; a negative zero counts as negative.
double extend(double degrees, double part) {
    return std::signbit(degrees) ? degrees - std::fabs(part) : degrees + std::fabs(part);
}

}  // namespace

PositionText readPositionText(const std::string& text, char positive, char negative,
                              const std::string& name) {
    // Both fields start as "not found", so every early return hands back whatever has been read so
    // far.
    PositionText r{-999, "NotAvailable"};
    if (text.empty()) {
        platform::runtime::printLine(name + ": missing " + name + " info");
        return r;
    }
    const Value cells = look_fc(Value(text), {Value(","), Value(":"), Value("\\"), Value("/"),
                                              Value(10), Value(32)})
                            .out_cell;
    if (cells.isEmpty()) return r;
    std::vector<std::string> tokens;
    for (std::size_t k = 0; k < cells.numel(); ++k) tokens.push_back(cells.cellAt(k).text());

    for (const std::string& token : tokens) {
        const std::string up = platform::runtime::upper(token);
        if (up.find(positive) != std::string::npos) {
            r.hemi = std::string(1, positive);
            break;
        }
        if (up.find(negative) != std::string::npos) {
            r.hemi = std::string(1, negative);
            break;
        }
    }

    // The degrees must be in the first token: "S 33 30" leaves nothing here once the letter is
    // removed, and returns -999 with hemisphere "S".
    const std::string degrees = nonLetters(tokens[0]);
    if (degrees.empty()) {
        platform::runtime::printLine(name + ": ERROR - missing integer part of degrees");
        return r;
    }
    r.degrees = platform::runtime::str2double(degrees);
    // A hemisphere letter overrides a typed sign, so "-33 N" gives 33; without a letter the typed
    // sign stands.
    if (r.hemi.size() == 1 && r.hemi[0] == positive) r.degrees = std::fabs(r.degrees);
    // For zero degrees south or west this yields negative zero, which extend needs: "0 30 S"
    // becomes -0.5, not 0.5.
    if (r.hemi.size() == 1 && r.hemi[0] == negative) r.degrees = -std::fabs(r.degrees);
    if (tokens[0].find('.') != std::string::npos) return r;

    // Minutes, then seconds; a decimal minutes token ends the reading.
    const double divisors[] = {60, 3600};
    // "33:30:36N" runs as 33 + 30/60 = 33.5, then + 36/3600 = 33.51. In "33 30 S" the third token
    // has no digits, so the reading stops at -33.5.
    for (std::size_t part = 0; part < 2; ++part) {
        if (tokens.size() < part + 2) return r;
        const std::string& token = tokens[part + 1];
        const std::string digits = numberCharacters(token);
        if (digits.empty()) return r;
        r.degrees = extend(r.degrees, platform::runtime::str2double(digits) / divisors[part]);
        if (token.find('.') != std::string::npos) return r;
    }
    return r;
}

}  // namespace kelvara
