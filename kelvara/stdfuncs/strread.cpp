/*
 * Reads data from a text by handing it to dataread with "string" put in front of the arguments.
 * The second form builds such a call for plain pieces of text and unpacks the resulting cell.
 */
#include "strread.h"

#include <limits>

#include "dataread.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

Results strread(int nargout, const Args& args) {
    platform::runtime::checkArgumentCount(args.size(), 1, std::numeric_limits<std::size_t>::max());
    // An empty text never reaches dataread: it gives no results, and asking for one is an error.
    if (args[0].isEmpty()) {
        if (nargout > 0) platform::runtime::tooManyOutputs();
        return {};
    }
    Args forwarded;
    forwarded.reserve(args.size() + 1);
    forwarded.emplace_back("string");
    forwarded.insert(forwarded.end(), args.begin(), args.end());
    return dataread(nargout > 0 ? nargout : 1, forwarded);
}

std::vector<std::string> strread(const std::string& text, const std::string& delimiter) {
    // Needed before the general call, which would raise an error for an empty text with one output
    // requested.
    if (text.empty()) return {};
    Args args{Value(text), Value("%s")};
    if (!delimiter.empty()) {
        args.emplace_back("delimiter");
        args.emplace_back(delimiter);
    }
    return strread(1, args)[0].cellTexts();
}

namespace {
void registerStrread() {
    platform::runtime::registerEntryPoint(
        {"strread", [](int nargout, const Args& args) { return strread(nargout, args); }, -1, -1});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void strread() {
    registerStrread();
}
}  // namespace entries

}  // namespace kelvara
