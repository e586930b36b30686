// The stub of the external text reader and the reader itself, which we provide natively: the
// "string" mode with the "%s" format, optionally with a "delimiter" option.
#include "dataread.h"

#include <string>
#include <vector>

#include "externals.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

// Delimiter texts may carry escape sequences ("\\" is one backslash); each character is a
// delimiter of its own.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape, so it falls to the other branch and
        // is kept as itself.
        if (s[i] == '\\' && i + 1 < s.size()) {
            // Consumes the escaped character too, so a pair of backslashes followed by n gives a
            // backslash and an n, not a line end.
            const char n = s[++i];
            switch (n) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                default:
                    // A backslash before a character without a special meaning is dropped: "\,"
                    // gives ",".
                    out += n;
                    break;
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\b';
}

// Moves both ends inwards until they meet a character that stays; a text of white space alone ends
// with b == e and gives an empty string.
std::string trimWhite(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isWhite(s[b])) ++b;
    while (e > b && isWhite(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// A null delimiter splits into words and can return no pieces at all, while a given one keeps
// empty pieces and returns at least one. With ",", the text "a, b,,c" gives "a", "b", "" and "c".
std::vector<std::string> readStrings(const std::string& text, const std::string* delimiter) {
    std::vector<std::string> pieces;
    if (!delimiter) {
        // Words separated by white space (line ends included).
        std::string cur;
        // True while a word is open, so a run of white space adds no empty words.
        bool in = false;
        for (char c : text) {
            if (isWhite(c) || c == '\n' || c == '\r') {
                if (in) pieces.push_back(cur);
                cur.clear();
                in = false;
            } else {
                cur += c;
                in = true;
            }
        }
        if (in) pieces.push_back(cur);
        return pieces;
    }
    const std::string delims = unescape(*delimiter);
    std::string cur;
    for (char c : text) {
        // A line end closes a piece whatever the delimiters are, so "a,\n" with "," gives "a" and
        // an empty piece.
        if (delims.find(c) != std::string::npos || c == '\n') {
            pieces.push_back(trimWhite(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A text ending in a delimiter has no empty piece after it.
    if (!cur.empty() || pieces.empty()) pieces.push_back(trimWhite(cur));
    return pieces;
}

Results nativeDataread(int nargout, const Args& args) {
    if (args.size() < 2) platform::runtime::notEnoughInputs();
    if (!args[0].isText() || args[0].text() != "string")
        platform::runtime::error("Zorvat:dataread:UnsupportedMode",
                                 "dataread: only the \"string\" mode is supported.");
    if (!args[1].isChar())
        platform::runtime::error("Zorvat:dataread:NotText", "Input must be a string.");
    const std::string text = args[1].text();
    std::string format = "%s";
    std::size_t next = 2;
    // A third text other than "delimiter" is the format, and options then start at index 3; with
    // "delimiter" there, the format stays "%s" and options start at index 2. A third argument that
    // is not text is left for the option loop, which raises an error.
    if (args.size() > 2 && args[2].isText()) {
        const std::string f = args[2].text();
        if (f != "delimiter") {
            format = f;
            next = 3;
        }
    }
    if (format != "%s")
        platform::runtime::error("Zorvat:dataread:UnsupportedFormat",
                                 "dataread: unsupported format \"" + format + "\".");
    std::string delimiter;
    // Keeps a delimiter given as an empty text, which splits at line ends alone, apart from none
    // given, which splits into words.
    bool hasDelimiter = false;
    for (std::size_t i = next; i < args.size(); i += 2) {
        if (!args[i].isText())
            platform::runtime::error("Zorvat:dataread:BadOption",
                                     "Options must be name and value pairs.");
        const std::string opt = args[i].text();
        if (i + 1 >= args.size())
            platform::runtime::error("Zorvat:dataread:BadOption",
                                     "Option \"" + opt + "\" has no value.");
        if (opt == "delimiter") {
            if (!args[i + 1].isChar())
                platform::runtime::error("Zorvat:dataread:BadOption",
                                         "The delimiter must be a string.");
            delimiter = args[i + 1].text();
            hasDelimiter = true;
        } else {
            platform::runtime::error("Zorvat:dataread:BadOption",
                                     "dataread: unsupported option \"" + opt + "\".");
        }
    }
    Results out;
    out.push_back(Value::cellstrColumn(readStrings(text, hasDelimiter ? &delimiter : nullptr)));
    (void)nargout;
    // One result is returned whatever nargout is; callExternal drops it for 0 and raises an error
    // for more than 1.
    return out;
}

void installNative() {
    setExternalFunction("dataread", nativeDataread);
}

}  // namespace

Results dataread(int nargout, const Args& args) {
    // Goes through the table rather than calling the native reader, so a function installed later
    // under this name takes its place.
    return callExternal("dataread", nargout, args);
}

namespace {
void registerDataread() {
    platform::runtime::registerEntryPoint({"dataread", dataread, -1, -1});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void dataread() {
    installNative();
    registerDataread();
}
}  // namespace entries

}  // namespace kelvara
