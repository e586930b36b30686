#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The Morel 2001 chlorophyll profile: inverts K(Ed) = Kw + chi Chl^e for every depth of the
// profiler's downcast at the band nearest 490 nm and writes it as the table "Morel_Chl" into the
// chlorophyll vgroup of `Vgroup` (opened here when nobody has yet; left attached). Returns the
// vgroup record.
platform::runtime::Value morelpigmentprofile(const platform::runtime::Value& Instrument,
                                             const platform::runtime::Value& Products,
                                             const platform::runtime::Value& Vgroup);

}  // namespace kelvara
