// What the two extraction tools share: the names of the groups they export, the reading of one
// table of a level file (a chained wide table as one) and the progress window of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::extraction {

using platform::runtime::Value;

// How the tools turn a failed library call into their run-time error: the file and the routine.
inline const levelfile::StepErrors kHdfErrors{"kelvara:tools:hdf", ""};

// One table of a level file, every record of every field (a chained table with all its parts,
// which must hold the same records; a part without fields is passed over).
using Table = levelfile::Table;
Table readTable(hdf4::FileId file, hdf4::VdataId head);

// The file attributes, in index order (the SD interface is started and ended here).
struct FileAttribute {
    std::string name;
    Value value;
};
std::vector<FileAttribute> readFileAttributes(const std::string& path);

// The level file's name with its last three characters replaced by `extension`.
std::string outputName(const std::string& levelFile, const std::string& extension);

// An attribute or unit as a line of text shows it: texts as they are, numbers in short form.
std::string displayText(const Value& v);

// A progress window, closed on every way out.
class ProgressWindow {
  public:
    ProgressWindow(double fraction, const std::string& message);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
    void set(double fraction);
    void set(double fraction, const std::string& message);

  private:
    double handle_;
};

}  // namespace kelvara::extraction
