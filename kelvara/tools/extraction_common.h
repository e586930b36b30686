// What the two extraction tools share: the names of the groups they export, the reading of one
// table of a level file (a chained wide table as one) and the progress window of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::extraction {

using platform::runtime::Value;

// Raises the run-time error that names the file and the library routine that failed.
void check(const hdf4::Status& status);
template <class T>
T checked(hdf4::Result<T> r) {
    if (!r) check(r.status());
    return std::move(r.value());
}

// One table of a level file, every record of every field.
struct Table {
    std::string name;
    std::vector<std::string> fields;
    // Per field, as the library reads it: one column per record, one row per value of its order.
    std::vector<Value> columns;
    // Per field, its attribute with index 0 (its units); empty when it has none.
    std::vector<Value> units;
    // The attributes of the table and its fields together, as the library counts them (the link
    // of a chained table's parts not counted).
    std::int32_t attributeCount = 0;
};

// Reads the attached table `head` whole (a chained table with all its parts).
Table readTable(hdf4::FileId file, hdf4::VdataId head);

// The members of the vgroup that are tables of their own (a chained table's parts left out).
std::vector<hdf4::Ref> tableMembers(hdf4::FileId file, hdf4::VgroupId vg);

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
