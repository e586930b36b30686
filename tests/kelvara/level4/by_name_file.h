// What the tests of the by-name product words share: the open file as the number those words
// take, and the vgroup record they hand back closed as the driver closes it.
#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::testing {

inline platform::runtime::Value fileNumber(hdf4::FileId file) {
    return platform::runtime::Value(static_cast<double>(file.value));
}

// Detaches the record's vgroup and ends the file's vgroup interface; statuses are not used.
inline void closeVgroup(const platform::runtime::Value& Vgroup) {
    (void)hdf4::vDetach(hdf4::idFromNumber<hdf4::VgroupId>(Vgroup.field("idVgroup").scalarValue()));
    (void)hdf4::vEnd(hdf4::idFromNumber<hdf4::FileId>(Vgroup.field("idHdf").scalarValue()));
}

}  // namespace kelvara::testing
