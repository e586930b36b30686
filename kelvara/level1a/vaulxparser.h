#pragma once

#include <string>
#include <vector>

namespace kelvara {

struct VaulxparserResult {
    // The files to process, without folder: one per recording in recording order, or the raw
    // file's own name when it holds fewer than two recordings; empty when it cannot be read.
    std::vector<std::string> return_file_list;
    std::string return_directory;
    double error = 0;  // 1 when the raw file could not be read or a recording not written
};

// Splits a logger file into one raw file per recording (each begins at its header frames and is
// named after the time of day of its "(TIME-STAMP)" frame). With DYNAMIC_FILES the recordings go
// into "Raw Files" under `directory`.
VaulxparserResult vaulxparser(const std::string& raw_file_name, const std::string& directory);

}  // namespace kelvara
