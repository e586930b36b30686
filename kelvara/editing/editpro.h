#pragma once

#include <span>

#include "kelvara/editing/auto_rec_search.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The profile editor window: the user sets the kept stretch of a free-fall cast by hand. Returns
// once the window is confirmed or closed. PRES is negated (deeper is smaller); the three vectors
// have one value per record.
AutoRecSearchResult editpro(const platform::runtime::Value& station,
                            const platform::runtime::Value& cruise,
                            const platform::runtime::Value& cast, std::span<const double> VEL,
                            std::span<const double> PTILT, std::span<const double> PRES);

}  // namespace kelvara
