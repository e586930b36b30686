#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The Gordon 88 surface chlorophyll (waters above 1 ug/l) of every normalised water-leaving
// radiance "Lwn_..." in `Products`, written as the table "Gordon_88_Chl" into the chlorophyll
// vgroup of `Vgroup` (opened here when no earlier estimate did; left attached). Returns the
// vgroup record.
platform::runtime::Value gordonpigmentsurface(const platform::runtime::Value& Products,
                                              const platform::runtime::Value& Vgroup);

}  // namespace kelvara
