/*
 * Evaluates a polynomial given by a leading factor and its roots, not by power coefficients. The
 * Value overload checks the inputs and shapes the output, then passes spans to the other overload,
 * which does the arithmetic.
 */
#include "fpolyval.h"

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

Value fpolyval(const Value& p, const Value& x) {
    const std::size_t nc = p.numel();
    // The count is tested before the class, so a short p that is not numeric gives the console
    // line and not the error.
    if (nc < 2) {
        platform::runtime::printLine(
            "fpolyval: polynomial coefficient vector should have at least two elements");
        return Value();
    }
    if (!p.isNumberLike() || !x.isNumberLike())
        platform::runtime::error("Zorvat:UndefinedFunction",
                                 "fpolyval: numeric inputs are required.");
    Value y = Value::zeros(x.rows(), x.cols());
    if (x.dims().size() > 2) y.reshape(x.dims());
    fpolyval(p.numbers(), x.numbers(), y.mutableNumbers());
    return y;
}

void fpolyval(std::span<const double> p, std::span<const double> x, std::span<double> y) {
    for (std::size_t j = 0; j < x.size(); ++j) {
        // With p = [2, 1, 3], x = 5 gives 2 * 4 * 2 = 16. The product builds up in v, and y[j] is
        // written only after the last read of x[j], which is what lets y be x.
        double v = p[0];
        for (std::size_t i = 1; i < p.size(); ++i) v *= x[j] - p[i];
        y[j] = v;
    }
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerFpolyval() {
    platform::runtime::registerEntryPoint({
        "fpolyval",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            return {fpolyval(args[0], args[1])};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void fpolyval() {
    registerFpolyval();
}
}  // namespace entries

}  // namespace kelvara
