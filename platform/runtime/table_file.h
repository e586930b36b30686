// Installation tables (coefficient and solar tables, correction matrices) are read through one
// check: a table that is not a regular file (a folder, a FIFO, a device) is refused without being
// opened, so that nothing waits on it or reads a folder as text; one that cannot be read is
// refused with the system's reason.
#pragma once

#include <string>

namespace platform::runtime {

struct TableFile {
    enum class State {
        Missing,  // nothing of that name
        Refused,  // there, but no table to read: `reason` says why
        Read,     // `text` holds it whole
    };
    State state = State::Missing;
    std::string text;
    std::string reason;  // "it is a folder", "Permission denied"
};

// What `path` holds (a link is followed to its file).
TableFile readTableFile(const std::string& path);

// Why `path` is no table to read ("it is a folder", the system's reason it cannot be opened), or
// empty when it is a regular file this process may read; `missing` tells that nothing is there.
std::string unreadableTable(const std::string& path, bool& missing);

}  // namespace platform::runtime
