/*
 * Checks names, compares and moves files, formats times and remembers what the current run wrote
 * or refused. A move tries a hard link first and falls back to a full copy, and it removes the
 * source only once the target holds the same bytes. The run's records are shared by the whole
 * process and last until their forget functions clear them.
 */
#include "file_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include <unistd.h>

#include "atomic_file.h"

namespace platform::runtime {

namespace fs = std::filesystem;

bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Unsigned, so that bytes of 0x80 and above, as in UTF-8 names, do not turn negative and fail
    // the control-character test.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    // The original file system drops trailing blanks and dots, so "a." would name "a"; a blank
    // at the front is invisible to the person typing it; a leading dot hides the entry here and
    // is how our temporary files are named.
    const char first = name.front(), last = name.back();
    return first != ' ' && first != '.' && last != ' ' && last != '.';
}

bool sameContents(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    // Comparing sizes first avoids reading files that cannot match; a missing file sets the error
    // code and gives false instead of throwing.
    const auto sa = fs::file_size(a, ea);
    const auto sb = fs::file_size(b, eb);
    if (ea || eb || sa != sb) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::array<char, 1 << 16> bx{}, by{};
    while (x && y) {
        x.read(bx.data(), bx.size());
        y.read(by.data(), by.size());
        // The last block is usually short, so only the bytes read are compared: 70000 bytes arrive
        // as 65536 and then 4464.
        if (x.gcount() != y.gcount() ||
            !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
            return false;
    }
    // A read error also ends the loop, so equality needs both files to have reached their end.
    return x.eof() && y.eof();
}

namespace {

// Copies across file systems through an AtomicFile, so the target is whole or absent.
bool copyWhole(const fs::path& source, const fs::path& target, std::string& message) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        message = "cannot read " + source.string();
        return false;
    }
    AtomicFile out(target);
    std::array<char, 1 << 16> buf{};
    while (in) {
        in.read(buf.data(), buf.size());
        // The final short read puts the stream in a failed state yet still delivers bytes, so the
        // count decides whether to write.
        if (in.gcount() > 0 &&
            !out.write(std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())))) {
            message = out.errorText();
            return false;
        }
    }
    // bad() marks a real read error, as opposed to the normal end of file; it is tested first so
    // that a truncated copy is never kept.
    if (in.bad() || !out.keep(AtomicFile::Existing::KeepEarlier)) {
        message = in.bad() ? "cannot read " + source.string() : out.errorText();
        return false;
    }
    return true;
}

}  // namespace

MoveResult moveIntoFolder(const fs::path& source, const fs::path& folder) {
    using O = MoveResult::Outcome;
    const fs::path here = source.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder))
            return {O::Failed, here, "cannot create folder " + folder.string()};
    }
    const fs::path target = folder / source.filename();
    // Must come before the content comparison: if both paths name one file, it would match itself
    // and the removal below could delete its only copy.
    if (fs::equivalent(source, target, ec)) return {O::Moved, folder, {}};
    // The status of the entry itself is taken, so a dangling link also counts as occupying the
    // name, and a link is reported as a different file.
    if (fs::exists(fs::symlink_status(target, ec))) {
        if (!fs::is_regular_file(fs::symlink_status(target, ec)) || !sameContents(source, target))
            return {O::DifferentFile, here, "a different file " + target.string() + " exists"};
        fs::remove(source, ec);
        if (ec) return {O::Failed, here, "cannot remove " + source.string() + ": " + ec.message()};
        return {O::AlreadyThere, folder, {}};
    }
    // link + unlink never replaces a file that appeared meanwhile; rename would.
    if (::link(source.c_str(), target.c_str()) == 0) {
        fs::remove(source, ec);
        return {O::Moved, folder, {}};
    }
    // Reached when no hard link could be made, for example across file systems.
    std::string message;
    if (!copyWhole(source, target, message)) return {O::Failed, here, message};
    fs::remove(source, ec);
    // The copy is already complete here, so `where` names the folder although the outcome is
    // Failed; the source may still exist too.
    if (ec) return {O::Failed, folder, "cannot remove " + source.string() + ": " + ec.message()};
    return {O::Moved, folder, {}};
}

std::time_t creationClock() {
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH"); fixed && *fixed) {
        char* end = nullptr;
        errno = 0;
        const long long t = std::strtoll(fixed, &end, 10);
        // Accepts only a whole, non-negative number in range: "1700000000" is used, while "12x" or
        // an overflowing value falls back to the clock. errno is cleared beforehand because
        // strtoll sets it only on failure.
        if (errno == 0 && *end == '\0' && t >= 0) return static_cast<std::time_t>(t);
    }
    return std::time(nullptr);
}

std::string dateText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    // tm_mon counts from 0 and tm_year from 1900, so 2 and 108 print as Mar and 2008. The fixed
    // month table keeps the text independent of the locale.
    std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d", tm.tm_mday,
                  kMonths[static_cast<std::size_t>(tm.tm_mon) % 12], tm.tm_year + 1900, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return buf;
}

namespace {
std::map<std::filesystem::path, std::string>& runOutputs() {
    static std::map<std::filesystem::path, std::string> outputs;
    return outputs;
}
std::size_t unwrittenCount = 0;

std::filesystem::path runOutputKey(const std::filesystem::path& output) {
    std::error_code ec;
    // Different spellings of one path share a key, so "out/../a" and "a" match. This works on the
    // text alone; links are not resolved.
    std::filesystem::path key = std::filesystem::absolute(output, ec).lexically_normal();
    return ec ? output.lexically_normal() : key;
}
}  // namespace

std::string claimRunOutput(const std::filesystem::path& output, const std::string& input) {
    // An existing entry is left untouched. If input A claims an output, B's later claim returns
    // "A", and a repeated claim by A returns "".
    const auto [at, added] = runOutputs().try_emplace(runOutputKey(output), input);
    return added || at->second == input ? std::string() : at->second;
}

std::string runOutputSource(const std::filesystem::path& output) {
    const auto at = runOutputs().find(runOutputKey(output));
    return at == runOutputs().end() ? std::string() : at->second;
}

void forgetRunOutputs() {
    runOutputs().clear();
    unwrittenCount = 0;
}

void noteUnwrittenOutputs(std::size_t count) {
    unwrittenCount += count;
}

std::size_t unwrittenOutputs() {
    return unwrittenCount;
}

namespace {
std::vector<std::string>& refused() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

void noteRefusedTable(const std::string& name) {
    if (std::find(refused().begin(), refused().end(), name) == refused().end())
        refused().push_back(name);
}

const std::vector<std::string>& refusedTables() {
    // This is the live list, not a copy: later refusals and forgetRefusedTables() change what the
    // caller sees.
    return refused();
}

void forgetRefusedTables() {
    refused().clear();
}

}  // namespace platform::runtime
