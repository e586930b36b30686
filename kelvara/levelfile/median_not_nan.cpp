#include "median_not_nan.h"

#include <cmath>
#include <limits>

#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

Value median_not_nan(const std::vector<Value>& args) {
    if (args.empty() || args.size() > 2) {
        platform::runtime::printLine("wrong number of input arguments");
        return Value();
    }
    const Value& M = args[0];
    if (!M.isNumberLike())
        platform::runtime::error("Zorvat:median:notNumeric",
                                 "median_not_nan: numeric input required.");
    std::vector<std::size_t> siz = M.dims();
    std::size_t dim = 1;
    if (args.size() == 1) {
        for (std::size_t k = 0; k < siz.size(); ++k)
            if (siz[k] > 1) {
                dim = k + 1;
                break;
            }
    } else {
        const double d = args[1].scalarValue();
        if (!(d >= 1) || d != std::floor(d))
            platform::runtime::error("Zorvat:num2cell:InvalidDim",
                                     "Dimension argument must be a positive integer.");
        dim = static_cast<std::size_t>(d);
    }
    const std::size_t len = siz.size();
    // The slices along dim, in the column-major order of the array with that dimension set to 1.
    std::vector<std::size_t> full = siz;
    while (full.size() < dim) full.push_back(1);
    const std::size_t along = full[dim - 1];
    std::size_t stride = 1;
    for (std::size_t k = 0; k + 1 < dim; ++k) stride *= full[k];
    const std::size_t total = M.numel();
    const std::size_t nslices = along == 0 ? total : total / along;
    std::size_t outer = 1;
    for (std::size_t k = dim; k < full.size(); ++k) outer *= full[k];
    const auto data = M.numbers();
    std::vector<double> medians;
    medians.reserve(nslices);
    std::vector<double> slice;
    for (std::size_t o = 0; o < outer; ++o)
        for (std::size_t i = 0; i < stride; ++i) {
            slice.clear();
            for (std::size_t a = 0; a < along; ++a) {
                const double v = data[o * stride * along + a * stride + i];
                if (!std::isnan(v)) slice.push_back(v);
            }
            medians.push_back(slice.empty() ? std::numeric_limits<double>::quiet_NaN()
                                            : platform::runtime::median(slice));
        }
    // The sizes of the other dimensions.
    if (dim - 1 > len) platform::runtime::indexOutOfRange();
    std::vector<std::size_t> rest;
    for (std::size_t k = 0; k < len; ++k)
        if (k != dim - 1) rest.push_back(siz[k]);
    const std::size_t n = medians.size();
    if (rest.size() < 2) {
        // The medians lie along dim; transposed, a column becomes a row and a row a column.
        if (n == 0) return Value();
        return dim == 1 ? Value::row(std::move(medians)) : Value::column(std::move(medians));
    }
    // reshape to the remaining sizes, then swap the first two dimensions.
    std::vector<std::size_t> outDims = rest;
    std::swap(outDims[0], outDims[1]);
    Value x = Value::zeros(1, n);
    auto out = x.mutableNumbers();
    const std::size_t r0 = rest[0], r1 = rest[1];
    const std::size_t plane = r0 * r1;
    for (std::size_t j = 0; j < n; ++j) {
        // j indexes the reshaped array (i0, i1, tail); it lands at (i1, i0, tail).
        const std::size_t tail = plane ? j / plane : 0, in = plane ? j % plane : 0;
        const std::size_t i0 = in % r0, i1 = in / r0;
        out[tail * plane + i0 * r1 + i1] = medians[j];
    }
    x.reshape(outDims);
    return x;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerMedianNotNan() {
    platform::runtime::registerEntryPoint({
        "median_not_nan",
        [](int, const Args& args) -> Results { return {median_not_nan(args)}; },
        -1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void median_not_nan() {
    registerMedianNotNan();
}
}  // namespace entries

}  // namespace kelvara
