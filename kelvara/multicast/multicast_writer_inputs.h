// The two multicast writers' inputs as their by-name entries take them: the header tags and the
// per-wavelength results of the multicast Level 4 processing of one station, in the order of its
// results 1 to 17, and the shared rules for reading them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "kelvara/export/header_clock.h"
#include "kelvara/level2/later_steps.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct MulticastWriterInputs {
    platform::runtime::Value fulltagC, tagDatC;
    platform::runtime::Value LuK, LuK_SE, Lu0neg, LuLw, LuLw_SEneg, LuLw_SEpos;
    platform::runtime::Value EdK, EdK_SE, Ed0neg, Ed0pos;
    platform::runtime::Value AvgEs, SolIrrad, Lwn;
    platform::runtime::Value WLenOpt, UnitsOpt;

    // From the by-name arguments 3 to 19 (`args` holds all 19).
    static MulticastWriterInputs fromArgs(const platform::runtime::Args& args);
    // The given header tags and the station's fits, as the multicast Level 4 entry gives them.
    static MulticastWriterInputs fromFits(const platform::runtime::Value& fulltagC,
                                          const platform::runtime::Value& tagDatC,
                                          const MulticastLevel4Result& fits);
    // The fits these values give; a quantity that holds no numbers (a text, a cell) is refused
    // with the runtime's wrong-class error naming it.
    MulticastLevel4Result fits() const;
};

namespace multicast_writer {

// A per-wavelength vector read as numbers; a value that holds no numbers (a text, a cell) is
// refused with the runtime's wrong-class error.
platform::runtime::Value numericVector(const platform::runtime::Value& v, const char* name);

// The console line of a writer that stopped in its rows: it names the file and why, and says
// that no file was left (a table that ends inside its rows would be read as complete).
std::string stopLine(const std::string& writer, const std::string& file, const std::string& why);
// Why: a per-wavelength vector with fewer values than there are wavelengths.
std::string shortVector(const std::string& quantity, std::size_t values, std::size_t wavelengths);

// The wavelengths (positions from 0, the first `wavelengths` values of `SolIrrad`) without an
// extraterrestrial solar irradiance, where F0 and Lwn cannot be formed: all of them when no solar
// table was loaded. When there are any, prints one line saying that F0 and Lwn of `file` are
// written there as the missing value.
std::vector<std::size_t> withoutSolarIrradiance(const std::string& writer, const std::string& file,
                                                std::span<const double> wavelengths,
                                                std::span<const double> SolIrrad);

// A writer: the folder, the file name, the header tags and the station's fits; its status (0
// written, 1 not).
using WriterFunction = int (*)(const std::string&, const std::string&,
                               const platform::runtime::Value&, const platform::runtime::Value&,
                               const MulticastLevel4Result&, const HeaderClock&);
// Its entry: 19 inputs, converted to the fits before the writer is called, and the status.
void registerWriter(const char* name, int line, WriterFunction writer);

}  // namespace multicast_writer

}  // namespace kelvara
