// The scan of a raw file for its frame tags: every place each tag begins, and the CR LF line
// ends text frames end at, in one pass over the bytes whatever the number of tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kelvara/level1a/level1a_files.h"

namespace kelvara::level1a {

struct FileScan {
    std::vector<std::vector<double>> hits;  // per tag, the 1-based positions where it begins
    std::vector<std::size_t> crlf;          // 1-based positions of the CR of each CR LF
};

// Finds every position at which each tag begins (overlapping hits included) and, when `crlf`,
// every CR LF, in one pass over `data`.
FileScan scanFile(const std::vector<std::string>& tags, std::span<const std::uint8_t> data,
                  bool crlf);

// The same over a whole file, never held whole: consecutive ranges of it on the workers at once,
// each read a piece at a time, their hits joined in the order of the file. An empty text when
// done, else what is wrong with the file.
std::string scanFile(const std::vector<std::string>& tags, const OpenFile& file, bool crlf,
                     FileScan& out);

struct TagLocations {
    std::vector<std::string> foundTags;
    std::vector<std::vector<double>> foundPositions;
    std::vector<double> status;  // 1 per tag that occurs, 0 otherwise
};

// The tags that occur, in list order, with their hits.
TagLocations tagLocations(const std::vector<std::string>& tags,
                          std::vector<std::vector<double>> hits);

}  // namespace kelvara::level1a
