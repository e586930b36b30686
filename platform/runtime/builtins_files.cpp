/*
 * Lists folders, resolves paths and gives text files integer identifiers. A listing goes through
 * dirEntries, which tells a wildcard pattern, a folder and a single file apart, has makeEntry fill
 * one record per name and sorts the result; dir copies those records into a struct array. Open
 * streams sit in one process-wide table: fopen adds an entry, fgetl and fprintf look it up, and
 * fclose closes the stream and drops the entry. The table's mutex is held during each of these
 * uses, so no thread can close a stream while another is reading or writing it.
 */
#include "builtins_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include <sys/stat.h>

#include "ascii_case.h"
#include "errors.h"
#include "file_names.h"
#include "print.h"

namespace fs = std::filesystem;

namespace platform::runtime {

namespace {}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || toLowerAscii(pattern[p]) == toLowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching resumes just
            // after it. With "*ab" against "aab", "b" fails on the second "a", so the star takes
            // the first "a" and "ab" then fits the rest.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Anything but stars left over means the name was too short, as with "a?" against "a".
    return p == pattern.size();
}

namespace {

// Days from 0000-01-00 of the proleptic Gregorian calendar, as serial date numbers count them.
double serialDay(int y, int m, int d) {
    // Days from civil (Howard Hinnant's algorithm), shifted so that 1970-01-01 is 719529.
    y -= m <= 2;
    // Years start in March here, so January and February belong to the year before. Subtracting
    // 399 makes the division round down for negative years: -1 gives era -1, not 0.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0, which puts the leap day last in the year. April 1 gives (153 +
    // 2) / 5 + 0 = 31, the length of March.
    const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days1970 = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    return static_cast<double>(days1970) + 719529.0;
}

void fillTimes(DirEntry& e, const struct stat& st) {
    const std::time_t t = st.st_mtime;
    std::tm tmv{};
    localtime_r(&t, &tmv);
    e.date = dateText(t);
    // Built from local time, the whole part is the local day and the fraction its clock time:
    // 18:00:00 adds 64800 / 86400 = 0.75.
    e.datenum = serialDay(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday) +
                (tmv.tm_hour * 3600.0 + tmv.tm_min * 60.0 + tmv.tm_sec) / 86400.0;
}

bool makeEntry(const fs::path& full, const std::string& name, DirEntry& e) {
    struct stat st {};
    // stat follows links, so a link to a folder is listed as a folder. False comes back only when
    // lstat fails too, for example because the file vanished during the listing; callers then skip
    // the name.
    if (::stat(full.c_str(), &st) != 0) {
        // A dangling link is still listed, with what lstat tells.
        if (::lstat(full.c_str(), &st) != 0) return false;
    }
    e.name = name;
    e.isdir = S_ISDIR(st.st_mode);
    e.bytes = e.isdir ? 0.0 : static_cast<double>(st.st_size);
    fillTimes(e, st);
    return true;
}

bool hasWildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

// --- open files -------------------------------------------------------------------------------

struct OpenFile {
    // Owned by the table entry, but nothing closes it on destruction: std::fclose must run before
    // the entry is erased.
    std::FILE* fp = nullptr;
    std::string name;
    bool canRead = false, canWrite = false;
};

struct FileTable {
    std::mutex mutex;
    std::map<int, OpenFile> files;
};

FileTable& fileTable() {
    static FileTable table;
    return table;
}

[[noreturn]] void invalidFid() {
    error("Invalid file identifier.  Use fopen to generate a valid file identifier.");
}

}  // namespace

// --- folders ----------------------------------------------------------------------------------

std::vector<DirEntry> dirEntries(std::string_view pathIn) {
    std::vector<DirEntry> out;
    std::string path(pathIn.empty() ? "." : pathIn);
    std::error_code ec;
    const fs::path p(path);
    std::string folder, pattern;
    // Only the last component may be a pattern; a star in an earlier one is taken literally.
    if (hasWildcard(p.filename().string())) {
        folder = p.has_parent_path() ? p.parent_path().string() : ".";
        pattern = p.filename().string();
    } else if (fs::is_directory(p, ec)) {
        folder = path;
    } else {
        DirEntry e;
        // symlink_status does not follow the link, so a dangling link still counts as an existing
        // file.
        if (fs::exists(fs::symlink_status(p, ec)) && makeEntry(p, p.filename().string(), e))
            out.push_back(e);
        return out;
    }
    if (!fs::is_directory(folder, ec)) return out;
    if (pattern.empty()) {
        // directory_iterator leaves these two out, so they are added by hand, and only for a plain
        // listing: the pattern "*" returns neither.
        for (const char* dot : {".", ".."}) {
            DirEntry e;
            if (makeEntry(fs::path(folder) / dot, dot, e)) out.push_back(e);
        }
    }
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!pattern.empty() && !wildcardMatch(pattern, name)) continue;
        DirEntry e;
        if (makeEntry(entry.path(), name, e)) out.push_back(std::move(e));
    }
    // Iteration order is unspecified, hence the sort. Byte order puts "B" before "a", and a name
    // such as "!x" even before ".".
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

Value dir(std::string_view path) {
    const auto entries = dirEntries(path);
    Value out =
        Value::structArray(entries.size(), 1, {"name", "date", "bytes", "isdir", "datenum"});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DirEntry& e = entries[i];
        out.setField("name", Value::str(e.name), i);
        out.setField("date", Value::str(e.date), i);
        out.setField("bytes", Value(e.bytes), i);
        out.setField("isdir", Value::logical(e.isdir), i);
        out.setField("datenum", Value(e.datenum), i);
    }
    return out;
}

Value dir() {
    return dir(".");
}

int exist(std::string_view name) {
    if (name.empty()) return 0;
    std::error_code ec;
    // Links are followed, so a dangling link gives 0 here although dirEntries lists it.
    const auto st = fs::status(fs::path(name), ec);
    if (ec || !fs::exists(st)) return 0;
    return fs::is_directory(st) ? 7 : 2;
}

int exist(std::string_view name, std::string_view kind) {
    const int e = exist(name);
    if (kind == "dir") return e == 7 ? 7 : 0;
    return e;
}

std::string pwd() {
    std::error_code ec;
    const auto p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

std::string filesep() {
    return "/";
}

std::string getenv(std::string_view name) {
    // std::getenv needs a terminated string, which a string_view does not promise.
    const std::string n(name);
    const char* v = std::getenv(n.c_str());
    return v ? std::string(v) : std::string();
}

std::string getenv(const char* name) {
    return getenv(std::string_view(name ? name : ""));
}

std::string resolvePathCaseInsensitive(std::string_view pathIn) {
    const fs::path path(pathIn);
    std::error_code ec;
    if (path.empty() || fs::exists(fs::symlink_status(path, ec))) return std::string(pathIn);
    // Empty for a relative path, in which case the first lookup searches ".".
    fs::path resolved = path.root_path();
    for (const auto& part : path.relative_path()) {
        const fs::path candidate = resolved / part;
        // The spelling as given wins over a case variant. "." and ".." must pass here because the
        // directory iterator never yields them.
        if (fs::exists(fs::symlink_status(candidate, ec)) || part == "." || part == "..") {
            resolved = candidate;
            continue;
        }
        const fs::path folder = resolved.empty() ? fs::path(".") : resolved;
        std::string best;
        bool found = false;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) return std::string(pathIn);
        for (const auto& entry : it) {
            const std::string name = entry.path().filename().string();
            // Keeping the smallest name makes the result independent of iteration order: of "DATA"
            // and "Data", "DATA" is chosen for "data".
            if (strcmpiText(name, part.string()) && (!found || name < best)) {
                best = name;
                found = true;
            }
        }
        if (!found) return std::string(pathIn);
        resolved /= best;
    }
    return resolved.string();
}

// --- text files -------------------------------------------------------------------------------

int fopen(std::string_view name, std::string_view modeIn) {
    std::string mode;
    for (char c : modeIn)
        if (c != 't' && c != 'b') mode += c;
    if (mode != "r" && mode != "w" && mode != "a" && mode != "r+" && mode != "w+" && mode != "a+")
        error("fopen: invalid mode \"" + std::string(modeIn) + "\".");
    const std::string path(name);
    std::error_code ec;
    // A folder is refused beforehand because opening one for reading can succeed and fail only at
    // the first read.
    if (path.empty() || fs::is_directory(path, ec)) return -1;
    std::FILE* fp = std::fopen(path.c_str(), (mode + "b").c_str());
    if (!fp) return -1;
    FileTable& t = fileTable();
    std::lock_guard lock(t.mutex);
    // With 3 and 5 open the next identifier is 4. A closed identifier is therefore reused, and the
    // lock must last until the entry is stored so that two threads cannot pick the same number.
    int fid = 3;
    while (t.files.count(fid)) ++fid;
    OpenFile f;
    f.fp = fp;
    f.name = path;
    // A mode of two characters has a "+", which allows both directions; "a" alone only writes.
    f.canRead = mode[0] == 'r' || mode.size() == 2;
    f.canWrite = mode[0] != 'r' || mode.size() == 2;
    t.files.emplace(fid, std::move(f));
    return fid;
}

bool fgetl(int fid, std::string& line) {
    FileTable& t = fileTable();
    std::lock_guard lock(t.mutex);
    auto it = t.files.find(fid);
    if (it == t.files.end() || !it->second.canRead) invalidFid();
    std::FILE* fp = it->second.fp;
    line.clear();
    // The table's lock already serialises access to the stream.
    int c = getc_unlocked(fp);
    // Only an end of file before any character ends the reading: "a\nb" gives "a", then "b", then
    // false, while an empty line gives true with an empty text.
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        line += static_cast<char>(c);
        c = getc_unlocked(fp);
    }
    // One CR goes, and only before an LF; a CR at the end of an unterminated last line stays.
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

Value fgetl(int fid) {
    std::string line;
    if (!fgetl(fid, line)) return Value(-1.0);
    return Value::str(line);
}

int fprintf(int fid, std::string_view format, const std::vector<Value>& args) {
    const std::string text = sprintf(format, args);
    if (fid == 1) {
        print(text);
        return static_cast<int>(text.size());
    }
    if (fid == 2) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return static_cast<int>(text.size());
    }
    FileTable& t = fileTable();
    std::lock_guard lock(t.mutex);
    auto it = t.files.find(fid);
    if (it == t.files.end() || !it->second.canWrite) invalidFid();
    // The stream is buffered, so a full disk may show only when fclose writes the rest out.
    if (std::fwrite(text.data(), 1, text.size(), it->second.fp) != text.size())
        error("fprintf: unable to write to file \"" + it->second.name + "\".");
    return static_cast<int>(text.size());
}

int fprintfOut(std::string_view format, const std::vector<Value>& args) {
    return fprintf(1, format, args);
}

int fclose(int fid) {
    // The standard streams are not in the table; they report success and stay open.
    if (fid == 0 || fid == 1 || fid == 2) return 0;
    FileTable& t = fileTable();
    std::lock_guard lock(t.mutex);
    auto it = t.files.find(fid);
    if (it == t.files.end()) return -1;
    const int rc = std::fclose(it->second.fp);
    // The stream is gone even when std::fclose fails, so the entry goes in either case and the
    // identifier becomes free.
    t.files.erase(it);
    return rc == 0 ? 0 : -1;
}

int fclose(std::string_view all) {
    if (all != "all") error("fclose: invalid argument \"" + std::string(all) + "\".");
    FileTable& t = fileTable();
    std::lock_guard lock(t.mutex);
    for (auto& [fid, f] : t.files) std::fclose(f.fp);
    t.files.clear();
    return 0;
}

// A null pointer becomes an empty text, which the overload above rejects with its error.
int fclose(const char* all) {
    return fclose(std::string_view(all ? all : ""));
}

}  // namespace platform::runtime
