/*
 * Looks up a sensor's calibration file in the global Sensor table, and provides small helpers for
 * storing channels and reading numbers from text. Nothing is cached, so each lookup sees the table
 * as it currently stands.
 */
#include "hyperspectral.h"

#include <cmath>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara::hyperspectral {

using platform::runtime::strcmpiText;
using platform::runtime::Value;

namespace {

std::string textIn(const Value& v) {
    return v.isChar() ? v.text() : std::string();
}

}  // namespace

std::optional<std::string> sensorCalFile(const std::string& kind, const InstrumentSet& instruments,
                                         std::size_t instrument) {
    const Value& table = platform::runtime::getGlobal("Sensor");
    if (!table.isStruct() || !table.hasField("name") || !table.hasField("calfile")) return {};
    // Instrument 0 stands for no particular instrument; own is then empty and the first element of
    // the kind is used.
    const std::string own =
        instrument == 0 ? std::string() : instruments.ancillary(instrument - 1, "CalFileName");
    std::optional<std::string> first;
    for (std::size_t k = 0; k < table.numel(); ++k) {
        if (!strcmpiText(textIn(table.field("name", k)), kind)) continue;
        const std::string calfile = textIn(table.field("calfile", k));
        if (!own.empty() && strcmpiText(calfile, own)) return calfile;
        // Only remembered, not returned, because a later element may still match the instrument's
        // own file.
        if (!first) first = calfile;
    }
    return first;
}

void putChannels(InstrumentSet& instruments, std::size_t instrument, std::size_t sensor,
                 Value channels) {
    instruments[instrument - 1].data.setCell(sensor - 1, std::move(channels));
}

// Any text that str2double turns into NaN raises the error, so callers do not receive NaN.
double numberIn(const std::string& who, const Value& text) {
    const double d = platform::runtime::str2double(textIn(text));
    if (std::isnan(d))
        platform::runtime::error("kelvara:corrections:notANumber",
                                 who + ": \"" + textIn(text) + "\" is not a number");
    return d;
}

}  // namespace kelvara::hyperspectral
