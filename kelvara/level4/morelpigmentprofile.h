#pragma once

#include "kelvara/level4/pigment_surface.h"
#include "kelvara/level4/products.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The Morel 2001 chlorophyll profile: inverts K(Ed) = Kw + chi Chl^e for every depth of the
// profiler's downcast at the band nearest 490 nm and writes it as the table "Morel_Chl" into the
// shared chlorophyll vgroup (opened here when nobody has yet).
void morelpigmentprofile(const platform::runtime::Value& Instrument, const Products& products,
                         level4::ChlorophyllGroup& group);

}  // namespace kelvara
