// What the two reflectance-profile products share: for every profiler, the ratio of an upwelling
// sensor's downcast to the downwelling irradiance "ED" of the same cast at their common depths,
// channel by channel, as one table of the product's vgroup in the open Level 4 file.
#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::level4 {

struct ProfileRatio {
    const char* product;      // console name
    const char* vgroup;       // vgroup of the product's tables
    const char* table;        // name of every table
    const char* upwelling;    // the upwelling sensor's table, "<sensor>_<cast>"
    bool needsData;           // a sensor takes part only with a non-empty "_data"
    bool namedByDownwelling;  // the fields are the downwelling channels (else the upwelling)
    double factor;            // the ratio's factor
    const char* unit;         // unit of the ratio fields
};

// Channels are paired by wavelength: each field's channel with the nearest channel of the other
// sensor within 2 nm; a field without a partner is NaN and named in a console line.
void writeProfileRatios(const platform::runtime::Value& Instrument, hdf4::File& file,
                        const ProfileRatio& ratio);

// Registers the product `name` (Instrument, the file's identifier named `idName`; no result).
void registerProfileRatio(const char* name, const ProfileRatio& ratio, const char* idName);

}  // namespace kelvara::level4
