// File and folder helpers shared by every step: the rule for names that become part of a path,
// content comparison, moving an input into its folder, the creation-date text, and what a run
// wrote and refused.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::runtime {

// True for a name that can only mean one entry directly in a folder: not empty, not "." or "..",
// no separator ('/' or '\\'), no control character, no blank or dot at either end. Every name that
// comes from a user or a file is checked with this before it is joined to a path.
bool isPlainName(const std::string& name);

// True when both files exist and hold the same bytes.
bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b);

// Moves `source` into `folder` under its own name, never over a different file.
struct MoveResult {
    enum class Outcome {
        Moved,          // source now lies in folder
        AlreadyThere,   // folder held the same bytes already; source was removed
        DifferentFile,  // folder holds a different file of that name; source stays
        Failed,         // not moved (see message); source stays
    };
    Outcome outcome;
    std::filesystem::path where;  // where the file lies afterwards
    std::string message;          // what went wrong, empty when moved
    bool moved() const { return outcome == Outcome::Moved || outcome == Outcome::AlreadyThere; }
};
// Creates `folder` when missing; across file systems the file is copied and the source removed.
MoveResult moveIntoFolder(const std::filesystem::path& source, const std::filesystem::path& folder);

// Date form 0 of the runtime in local time, English month names: "05-Mar-2008 14:07:09".
std::string dateText(std::time_t t);
// The time written into files as their creation time: now, or the SOURCE_DATE_EPOCH of the
// environment (seconds since 1970) where one is set, so that a run can be repeated to the byte.
std::time_t creationClock();

// The outputs written so far in this run and the input each was made from. A second input whose
// output has the same name gets the first input's name back (and must not write); the same input
// again, or a new name, gets "" and is recorded. A batch run starts with forgetRunOutputs().
std::string claimRunOutput(const std::filesystem::path& output, const std::string& input);
// The input an output of this run was made from; "" when this run made no such output.
std::string runOutputSource(const std::filesystem::path& output);
void forgetRunOutputs();

// The installation tables refused in this run (damaged, so the products that need them were
// skipped), each named once in the order first refused. A batch run starts with
// forgetRefusedTables() and ends with a non-zero status when any was refused.
void noteRefusedTable(const std::string& name);
const std::vector<std::string>& refusedTables();
void forgetRefusedTables();
// How many outputs asked of this run could not be written, each already named on the console with
// why by the writer that failed. The step that learned it from its writers notes the number; the
// chain counts what each step noted, and a batch run that noted any ends with a non-zero status.
// forgetRunOutputs() sets it back to 0.
void noteUnwrittenOutputs(std::size_t count);
std::size_t unwrittenOutputs();

}  // namespace platform::runtime
