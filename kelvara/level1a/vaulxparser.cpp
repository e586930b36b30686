/*
 * Splits a raw file that holds several recordings into one file per recording, named after the
 * time of day in its header. Time-stamp markers are located first; with fewer than two the file is
 * handed on whole. Otherwise every recording is named before any is written, so a stamp that
 * yields no name leads to the whole file being handed on, with none of the pieces on disk. The
 * result carries the folder, the names of the files and an error flag, and problems are also
 * printed.
 */
#include "vaulxparser.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>

#include "kelvara/level1a/level1a_files.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using level1a::dynamicFiles;
using level1a::lastComponent;
using platform::runtime::isPlainName;
using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

constexpr std::string_view kTimeStamp = "(TIME-STAMP)";
constexpr std::string_view kHeaderTag = "QNTHDR";

std::vector<std::size_t> findAll(std::string_view data, std::string_view tag) {
    std::vector<std::size_t> hits;
    // The search resumes one byte after each hit, so the offsets ascend strictly; the binary
    // search over the headers and the cutting into pieces both depend on that.
    for (std::size_t at = data.find(tag); at != std::string_view::npos; at = data.find(tag, at + 1))
        hits.push_back(at);
    return hits;
}

// The recording's file name from the raw file's name and the time-stamp value: its fourth word
// is the time of day; white space runs become "_" and colons go. Empty when there is no fourth
// word or the result is not a plain file name.
std::string recordingName(const std::string& raw_file_name, const std::string& value) {
    const auto words = strread(value);
    if (words.size() < 4) return {};
    // The last four characters are dropped whatever they are. "ab 12.raw" with the fourth word
    // 09:15:27 becomes "ab_12_091527.raw", while a name of four characters or fewer leaves the
    // stem empty.
    const std::string stem =
        raw_file_name.size() > 4 ? raw_file_name.substr(0, raw_file_name.size() - 4) : "";
    std::string joined;
    for (const auto& w : strread(stem + "_" + words[3] + ".raw"))
        joined += (joined.empty() ? "" : "_") + w;
    joined.erase(std::remove(joined.begin(), joined.end(), ':'), joined.end());
    return isPlainName(joined) ? joined : std::string();
}

// "<stem>.raw" made unique among `used` by "_2", "_3", ... before the extension.
std::string unique(const std::string& name, std::set<std::string>& used) {
    std::string candidate = name;
    const std::string stem = name.substr(0, name.size() - 4);
    // Three recordings named a_0915.raw become a_0915.raw, a_0915_2.raw and a_0915_3.raw. Only
    // names given out in this call are looked at, not files already in the folder.
    for (int k = 2; used.count(candidate); ++k) candidate = stem + "_" + std::to_string(k) + ".raw";
    used.insert(candidate);
    return candidate;
}

}  // namespace

VaulxparserResult vaulxparser(const std::string& raw_file_name, const std::string& directory) {
    VaulxparserResult r;
    r.return_directory = directory;
    const std::string_view rawFolder = levelfile::kRawRule.folder;
    if (dynamicFiles() && !platform::runtime::strcmpiText(lastComponent(directory), rawFolder)) {
        r.return_directory = (fs::path(directory) / rawFolder).string();
        std::error_code ec;
        if (!fs::exists(r.return_directory, ec)) {
            // A failure here is printed but does not end the call or set the error flag; that is
            // left to the writes that follow.
            fs::create_directories(r.return_directory, ec);
            if (ec) printLine("VaulxParser.zs, Unable to create folder: " + r.return_directory);
        }
    }
    const fs::path source = fs::path(directory) / raw_file_name;
    // A name that is not plain is never read, and is reported in the same way as a file that
    // cannot be read.
    const auto data = isPlainName(raw_file_name) ? level1a::readWholeFile(source) : std::nullopt;
    if (!data) {
        printLine("VaulxParser.zs, Unable to open file: " + source.string());
        r.error = 1;
        return r;
    }

    const auto handOnWhole = [&] {
        r.return_file_list = {raw_file_name};
        const fs::path target = fs::path(r.return_directory) / raw_file_name;
        std::error_code ec;
        // An existing target is left as it is. When the return directory is the source directory,
        // the target is the raw file itself, so there is nothing to write.
        if (fs::exists(target, ec)) return;
        if (!level1a::writeFileAtomically(target, {*data})) {
            printLine("VaulxParser.zs, Unable to write file: " + target.string());
            r.error = 1;
        }
    };

    const std::string_view bytes(*data);
    const auto stamps = findAll(bytes, kTimeStamp);
    if (stamps.size() < 2) {
        handOnWhole();
        return r;
    }
    const auto headers = findAll(bytes, kHeaderTag);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        const std::size_t t = stamps[k];
        // Finds the first header at or after the stamp, so the one before it is the nearest header
        // preceding the stamp. If there is none, the name stays empty.
        const auto h = std::lower_bound(headers.begin(), headers.end(), t);
        std::string name;
        if (h != headers.begin()) {
            // The value lies between the header tag and its separator, and the marker's separator.
            const std::size_t from = *(h - 1) + kHeaderTag.size() + 1;
            // With the header tag at 100 and the marker at 140, the value is bytes 107 to 138: the
            // six letters and one separator are skipped in front, and one separator behind.
            const std::size_t to = t >= 1 ? t - 1 : 0;
            name = recordingName(raw_file_name,
                                 from < to ? std::string(bytes.substr(from, to - from)) : "");
        }
        if (name.empty()) {
            // Without a time of day the recordings cannot be named; the file goes on whole.
            printLine("VaulxParser.zs, No time of day in time stamp " + std::to_string(k + 1) +
                      " of file: " + source.string());
            r.error = 1;
            handOnWhole();
            return r;
        }
        names.push_back(std::move(name));
    }

    // Each recording is taken to begin as far before its stamp as the first does, which starts at
    // byte 0. Stamps at 40, 1040 and 2540 in a file of 4000 bytes give the pieces [0, 1000),
    // [1000, 2500) and [2500, 4000), with no gap or overlap.
    const std::size_t header_leader = stamps.front();
    std::set<std::string> used;
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        const std::size_t begin = stamps[k] - header_leader;
        const std::size_t end =
            k + 1 < stamps.size() ? stamps[k + 1] - header_leader : bytes.size();
        const std::string name = unique(names[k], used);
        const fs::path target = fs::path(r.return_directory) / name;
        if (!level1a::writeFileAtomically(target, {bytes.substr(begin, end - begin)})) {
            printLine("VaulxParser.zs, Unable to write file: " + target.string());
            r.error = 1;
            // One failed write does not stop the rest; the list then holds just the files that
            // were written, and the error flag tells that it is incomplete.
            continue;
        }
        r.return_file_list.push_back(name);
    }
    return r;
}

namespace {
void registerVaulxparser() {
    platform::runtime::registerEntryPoint({
        "vaulxparser",
        [](int, const platform::runtime::Args& args) -> platform::runtime::Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            const auto r = vaulxparser(args[0].text(), args[1].text());
            return {Value::cellstrRow(r.return_file_list), Value(r.return_directory),
                    Value(r.error)};
        },
        2,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void vaulxparser() {
    registerVaulxparser();
}
}  // namespace entries

}  // namespace kelvara
