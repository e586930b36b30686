// File-system built-ins of the array runtime: folder listings, existence tests, the current folder,
// the environment, and text files addressed by file identifiers.
//
// Folder separators are "/". Identifiers 1 and 2 are standard output (through print()) and
// standard error; files opened by fopen get identifiers from 3 up, the smallest free one first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "builtins_text.h"
#include "value.h"

namespace platform::runtime {

// --- folders ----------------------------------------------------------------------------------

struct DirEntry {
    std::string name;
    std::string date;  // modification time, "dd-Mmm-yyyy HH:MM:SS", local time
    double bytes = 0;  // 0 for a folder
    bool isdir = false;
    double datenum = 0;  // modification time as a serial day number
};

// Whether a file name matches a wildcard pattern ("*" any run, "?" one character), ignoring the
// case of ASCII letters as the original file system did.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Lists a folder (its entries, "." and ".." included), a wildcard pattern whose last component
// holds "*" or "?" (the matching entries of its folder, matched ignoring case as the original file
// system did), or one file. Sorted by name in byte order. Nothing found gives an empty list.
std::vector<DirEntry> dirEntries(std::string_view path);
// The same as an N-by-1 struct array with the fields name, date, bytes, isdir, datenum (0-by-1
// with those fields when nothing is found).
Value dir(std::string_view path);
Value dir();  // the current folder

// 7 for a folder, 2 for a file, 0 when nothing of that name exists.
int exist(std::string_view name);
// kind "file": 2 for a file, 7 for a folder; "dir": 7 for a folder; anything else as exist(name).
int exist(std::string_view name, std::string_view kind);

std::string pwd();
std::string filesep();
// The value of an environment variable, empty when it is unset.
std::string getenv(std::string_view name);
std::string getenv(const char* name);

// The path as it stands when it exists; otherwise each component that is missing as written is
// looked up ignoring case in its folder (the first match in byte order wins). A path that cannot be
// resolved is returned unchanged, so the caller's own "not found" handling applies.
std::string resolvePathCaseInsensitive(std::string_view path);

// --- text files -------------------------------------------------------------------------------

// Opens a file: modes "r", "w", "a", "r+", "w+", "a+", each optionally with "t" or "b" (no line-end
// translation either way). Returns an identifier >= 3, or -1 when the file cannot be opened (also
// for a folder). An unknown mode is an error.
int fopen(std::string_view name, std::string_view mode = "r");
// The next line without its line end (LF or CR LF) as a text, or the number -1 at the end of the
// file. An identifier that is not open is an error.
Value fgetl(int fid);
// The same for C++ callers: false at the end of the file.
bool fgetl(int fid, std::string& line);
// Writes sprintf(format, args) to the file; returns the number of bytes written. An identifier that
// is not open for writing is an error.
int fprintf(int fid, std::string_view format, const std::vector<Value>& args);
template <class... Args>
int fprintf(int fid, std::string_view format, const Args&... args) {
    return fprintf(fid, format, std::vector<Value>{Value(args)...});
}
// Without an identifier: standard output.
int fprintfOut(std::string_view format, const std::vector<Value>& args);
// Closes a file: 0 on success, -1 when it was not open or could not be written out.
int fclose(int fid);
// "all": closes every file opened by fopen; 0.
int fclose(std::string_view all);
int fclose(const char* all);

}  // namespace platform::runtime
