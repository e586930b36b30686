#include "largefileparser.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "kelvara/level1a/level1a_files.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

constexpr std::size_t kHeaderBlockTail = 128;  // bytes from the last header tag to the block's end
constexpr double kSmallestParseSize = 0.001;   // MB: room for a header block and a frame

// The 0-based start of the last occurrence of `tag` in `data`, or npos.
std::size_t lastOf(std::string_view data, std::string_view tag) {
    return data.rfind(tag);
}

// The 0-based start of the last frame marker in `data`, or npos.
std::size_t lastMarker(std::string_view data) {
    std::size_t best = std::string_view::npos;
    for (std::string_view marker : {"QNT", "$GP", "$PC"}) {
        const std::size_t at = data.rfind(marker);
        if (at != std::string_view::npos && (best == std::string_view::npos || at > best))
            best = at;
    }
    return best;
}

// Cuts one file; false (pieces removed again) when a piece cannot be written.
bool cut(const std::string& name, const std::string& directory, std::size_t data_size,
         std::ifstream& in, std::vector<std::string>& pieces) {
    const std::string stem = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
    std::string header_data, remainder_data, chunk(data_size, '\0');
    bool headerRead = false;
    std::size_t write_file_count = 1;
    const auto undo = [&] {
        std::error_code ec;
        for (const auto& p : pieces) fs::remove(fs::path(directory) / p, ec);
        pieces.clear();
    };
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(data_size));
        const std::size_t count = static_cast<std::size_t>(in.gcount());
        if (in.bad()) {
            undo();
            return false;
        }
        std::string_view body(chunk.data(), count);
        if (!headerRead) {
            headerRead = true;
            // Without a header tag the file has no header block.
            const std::size_t p = lastOf(body, "QNTHDR");
            if (p != std::string_view::npos) {
                const std::size_t end = std::min(count, p + kHeaderBlockTail);
                header_data.assign(body.substr(0, end));
                body.remove_prefix(end);
            }
        }
        const bool full = count == data_size;
        std::string_view piece = body, carry;
        if (full) {
            // A chunk without any marker is carried whole into the next piece.
            const std::size_t q = lastMarker(body);
            const std::size_t cutAt = q == std::string_view::npos ? 0 : q;
            piece = body.substr(0, cutAt);
            carry = body.substr(cutAt);
        }
        // A pass that would write the header block alone writes nothing; the last pass always
        // writes when nothing has been written yet.
        if (!remainder_data.empty() || !piece.empty() || (!full && pieces.empty())) {
            // A piece never replaces a file already there (another recording, an earlier run's
            // piece): it takes the next free number.
            std::string pieceName = stem + "_" + std::to_string(write_file_count) + ".raw";
            std::error_code ec;
            while (fs::exists(fs::symlink_status(fs::path(directory) / pieceName, ec))) {
                const std::string taken = pieceName;
                pieceName = stem + "_" + std::to_string(++write_file_count) + ".raw";
                printLine("largefileparser: " + taken + " exists; the piece is written as " +
                          pieceName);
            }
            const fs::path path = fs::path(directory) / pieceName;
            if (!level1a::writeFileAtomically(
                    path, {header_data, remainder_data, piece},
                    platform::runtime::AtomicFile::Existing::KeepEarlier)) {
                printLine("largefileparser: Unable to write file: " + path.string());
                undo();
                return false;
            }
            pieces.push_back(pieceName);
            ++write_file_count;
            remainder_data.clear();
        }
        if (!full) return true;
        remainder_data.append(carry);
    }
}

}  // namespace

std::vector<std::string> largefileparser(const std::vector<std::string>& file_list,
                                         const std::string& directory) {
    const Value& limit = platform::runtime::getGlobal("PARSE_SIZE");
    const double parseSize = limit.isNumberLike() && !limit.isEmpty() ? limit.number(0) : 0;
    if (!(parseSize > 0) || !std::isfinite(parseSize)) return file_list;
    // Smaller pieces could not hold a header block and a frame; each cast would fail in thousands
    // of pieces.
    if (parseSize < kSmallestParseSize)
        platform::runtime::error("kelvara:parseSize",
                                 "largefileparser: parse size " +
                                     platform::runtime::num2str(parseSize) +
                                     " MB is below the smallest piece size of " +
                                     platform::runtime::num2str(kSmallestParseSize) + " MB");
    const std::size_t data_size = static_cast<std::size_t>(std::llround(parseSize * 1000000));

    std::vector<std::string> result;
    for (const auto& name : file_list) {
        const fs::path path = fs::path(directory) / name;
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (!ec && size <= data_size) {
            result.push_back(name);
            continue;
        }
        std::ifstream in;
        if (!ec) in.open(path, std::ios::binary);
        if (ec || !in) {
            // Kept in the list so the step that reads it next reports it too.
            printLine("largefileparser: Unable to open file: " + path.string());
            result.push_back(name);
            continue;
        }
        std::vector<std::string> pieces;
        if (cut(name, directory, data_size, in, pieces))
            result.insert(result.end(), pieces.begin(), pieces.end());
        else
            result.push_back(name);  // processed whole rather than lost
    }
    return result;
}

namespace {
void registerLargefileparser() {
    platform::runtime::registerEntryPoint({
        "largefileparser",
        [](int, const platform::runtime::Args& args) -> platform::runtime::Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            std::vector<std::string> names;
            if (args[0].isCell())
                names = args[0].cellTexts();
            else if (args[0].isChar())
                names.push_back(args[0].text());
            return {Value::cellstrRow(largefileparser(names, args[1].text()))};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void largefileparser() {
    registerLargefileparser();
}
}  // namespace entries

}  // namespace kelvara
