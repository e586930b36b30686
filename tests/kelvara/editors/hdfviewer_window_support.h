// A small Level 1b level file for the viewer window's tests: a profiler group whose irradiance
// table can be drawn over depth and time, and a GPS group.
#pragma once

#include <filesystem>
#include <vector>

#include "tests/kelvara/editors/hdfviewer_read_fixtures.h"

namespace kelvara::testing {

// With `reference`, a reference group with its own irradiance table stands between the two.
inline void writeProfilerFile(const std::filesystem::path& path, bool reference = false) {
    std::filesystem::create_directories(path.parent_path());
    using namespace viewreadtest;
    const Group profiler{
        "Profiler",
        {{"DATETAG", {numeric("DATETAG", {2005166, 2005166, 2005166, 2005166}, "")}, {}},
         {"TIMETAG2", {numeric("TIMETAG2", {123456000, 123457000, 123458000, 123459000}, "")}, {}},
         {"PRES", {numeric("PRES", {1.5, 4, 7.5, 12})}, {}},
         {"ES",
          {numeric("412", {80, 60, 40, 25}, "uW/cm^2/nm"),
           numeric("443", {90, 70, 50, 30}, "uW/cm^2/nm")},
          {{"Sensor", Value("HSE0233")}}}},
        {{"FRAME_TYPE", Value("ShutterLight")}}};
    const Group gps{"GPS", {{"LATPOS", {numeric("LATPOS", {4521, 4522, 4523, 4524}, "")}, {}}}, {}};
    const Group surface{"Reference",
                        {profiler.tables[0],
                         profiler.tables[1],
                         {"ES_REF", {numeric("412", {110, 111, 112, 113}, "uW/cm^2/nm")}, {}}},
                        {}};
    std::vector<Group> groups = {profiler, gps};
    if (reference) groups.insert(groups.begin() + 1, surface);
    writeViewerFixture(path,
                       {{"CRUISE-ID", Value("Survey")},
                        {"TIME-STAMP", Value("Wed Jun 15 12:34:56 2005")},
                        {"PROCESSING_LEVEL", Value("1b")}},
                       groups);
}

}  // namespace kelvara::testing
