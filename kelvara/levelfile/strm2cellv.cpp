/*
 * Turns each row of a character matrix into one cell, without the blanks that pad short rows to
 * the common width, and registers this as an entry point of one argument.
 */
#include "strm2cellv.h"

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

Value strm2cellv(const Value& strM) {
    Value strC;
    const std::size_t rows = strM.rows();
    for (std::size_t i = 0; i < rows; ++i) {
        // A matrix that is not text still gives one cell per row, each with an empty text, so
        // cells and rows keep matching.
        strC.setCell(i, Value::str(platform::runtime::deblank(strM.isChar() ? strM.rowText(i)
                                                                            : std::string())));
    }
    return strC;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerStrm2cellv() {
    platform::runtime::registerEntryPoint({
        "strm2cellv",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            return {strm2cellv(args[0])};
        },
        1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void strm2cellv() {
    registerStrm2cellv();
}
}  // namespace entries

}  // namespace kelvara
