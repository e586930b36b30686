#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The broad-band vertical energy fluxes (W/m^2, 400 to 700 nm) of the upwelling and downwelling
// irradiances (EU or 4.5 LU with ED, EV or 4.5 LS with ES) and their net fluxes, written as the
// table "EnergyFluxes" of the vgroup "Energy Fluxes" of the open Level 4 file; nothing when no
// sensor of the lists is present.
void energyflux(const platform::runtime::Value& Instrument, hdf4::File& file);

}  // namespace kelvara
