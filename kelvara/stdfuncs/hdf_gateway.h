// The HDF4 gateway for callers that go by name (C++ code uses the typed API of hdf4file.h, which
// this adapts): one function per interface of the HDF4 library ("H", "SD", "V", "VS") plus the
// gateway's own utilities ("ZL"). The first argument names the library routine of that interface
// ("open", "attach", "read"...), the rest are its arguments. Library failures come back as -1 (an
// identifier or a status), never as an exception; malformed argument lists raise a run-time error.
//
// Data crosses as array values: identifiers, references and counts as doubles, names as texts.
// A field read by "read" is an order-by-records array (a numeric field of order 1 is a 1-by-records
// row, a char8 field a char array with one record per column); "write" takes the same shapes.
#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;

// The runtime's gateway: args[0] is the interface selector, args[1] the routine's name. With
// nargout 0 the routine's results come back as it gives them (possibly none); otherwise exactly
// nargout results, or "Too many output arguments." when the routine has fewer.
Results hdf(int nargout, const Args& args);

Results hdfh(int nargout, const Args& args);
Results hdfsd(int nargout, const Args& args);
Results hdfv(int nargout, const Args& args);
Results hdfvs(int nargout, const Args& args);
Results hdfzl(int nargout, const Args& args);

// Tables of more than 255 fields are written and read as chains (hdf4file.h): "setfields" with
// more names on a new vdata chains it, and "findex", "setattr", "setname", "setinterlace",
// "write", "detach" and V "insert" on the head reach the whole chain.

// Detaches every vgroup and vdata still attached on the file, ends its V interface and closes it:
// the way out of a reader that failed half-way.
void hdfCloseFile(double fileId);

// Identifiers opened through the gateway and not yet closed (tests).
int hdfOpenIdentifierCount();

}  // namespace kelvara
