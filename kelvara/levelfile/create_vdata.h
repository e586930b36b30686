#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct CreateVdataResult {
    double vdata_id = -1;
    double status = -1;  // of the class call
};

// Creates a vdata in the file, names it and sets its class; it stays attached for the caller.
CreateVdataResult create_vdata(double file_id, const platform::runtime::Value& VD_Name,
                               const platform::runtime::Value& VD_Class);

}  // namespace kelvara
