#pragma once

#include "kelvara/stdfuncs/hdf4file.h"

#include "platform/runtime/value.h"

namespace kelvara {

// Defines the fields of a new vdata (names as a cell array of texts or one comma-separated text;
// an empty or blank name becomes "NONE"), selects them for writing and sets each field's
// attributes. Returns 0, or -1 when any step failed: a bad field list, a failed definition or
// selection, a field that cannot be found or an attribute that cannot be set (each also
// reported on the console).
double set_vdata_fields(double vdata_id, const platform::runtime::Value& VD_FieldNameC,
                        const platform::runtime::Value& typeC,
                        const platform::runtime::Value& sizeC,
                        const platform::runtime::Value& fieldAttrNameC,
                        const platform::runtime::Value& fieldAttrDatC);

// The same on a typed vdata; a failure of the library itself (not a value it cannot store) is
// also kept, first one first, in `libraryFailure`.
double set_vdata_fields(hdf4::VdataId vdata, const platform::runtime::Value& VD_FieldNameC,
                        const platform::runtime::Value& typeC,
                        const platform::runtime::Value& sizeC,
                        const platform::runtime::Value& fieldAttrNameC,
                        const platform::runtime::Value& fieldAttrDatC,
                        hdf4::Status* libraryFailure = nullptr);
// A value as the console reports it after an attribute name: a text as itself, numbers by num2str.
std::string attributeValueText(const platform::runtime::Value& v);

}  // namespace kelvara
