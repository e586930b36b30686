// The Level 2 step's calls into folders later in the chain: a multicast station's casts merged
// to Level 2s, fitted together by the multicast Level 4 processing and written as its tables. A
// build may lack those folders, so each installs its functions here when it registers; a slot
// left empty is a folder not built.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct MulticastLevel4Result {
    platform::runtime::Value fulltagC, tagDatC;  // the header tags with the Level 4 tags appended
    std::vector<double> LuK, LuK_SE, Lu0neg, LuLw, LuLw_SEneg, LuLw_SEpos;
    std::vector<double> EdK, EdK_SE, Ed0neg, Ed0pos;
    std::vector<double> EsAvg, SolIrradAvg, Lwn;
    std::vector<double> OptWaveLenV;     // the channel wavelengths of every row above, nm
    platform::runtime::Value OptUnitsC;  // the Ed sensor's unit entry
    double error = 0;                    // 1: a guarded stage failed and the run ended early
};

struct LaterSteps {
    // Merges one Level 2 file to Level 2s; true when it was merged (a failure is named on the
    // console by the merge itself).
    std::function<bool(const std::string& level2_file_name, const std::string& level2_directory)>
        mergeToLevel2s;
    // The station's casts fitted together: the instrument numbers (from 1) of the profilers and
    // references, the header tags, the instruments with the cut record, and presV and timeV of
    // every kept record of all casts in order.
    std::function<MulticastLevel4Result(
        const platform::runtime::Value& indexProfiler,
        const platform::runtime::Value& indexReference, const platform::runtime::Value& fulltagC,
        const platform::runtime::Value& tagDatC, const InstrumentSet& instruments,
        std::span<const double> presV, std::span<const double> timeV)>
        multicastLevel4;
    // A station table `folder`/`name` of the fits, headed by the given tags: 0 when written.
    using TableWriter = std::function<int(const std::string& folder, const std::string& name,
                                          const platform::runtime::Value& fulltagC,
                                          const platform::runtime::Value& tagDatC,
                                          const MulticastLevel4Result& fits)>;
    TableWriter multicastWriteAscii, multicastWriteSeabass;
};

// The slots, filled by the later folders' registration.
LaterSteps& laterSteps();

}  // namespace kelvara
