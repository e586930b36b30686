// Arbitrary tags and bytes for the tag scan of raw files: every place each tag begins and every
// CR LF must be found, as a plain search finds them, both over the bytes in memory and over the
// same bytes read from a file a piece at a time. The input: a tag count (first byte), each tag as
// a length byte and its bytes, then the bytes scanned.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kelvara/level1a/level1a_files.h"
#include "kelvara/level1a/tag_scan.h"

namespace {

// More tags than the vector compares take at once, so both ways of finding a tag's first bytes
// are searched.
constexpr std::size_t kMostTags = 12;
constexpr std::size_t kLongestTag = 20;

void mustHold(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t at = 1;
    std::vector<std::string> tags(1 + data[0] % kMostTags);
    for (auto& tag : tags) {
        if (at >= size) return 0;
        const std::size_t length = 1 + data[at++] % kLongestTag;
        if (at + length > size) return 0;
        tag.assign(reinterpret_cast<const char*>(data) + at, length);
        at += length;
    }
    const std::span<const std::uint8_t> bytes(data + at, size - at);
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    const kelvara::level1a::FileScan scan = kelvara::level1a::scanFile(tags, bytes, true);
    mustHold(scan.hits.size() == tags.size());
    for (std::size_t k = 0; k < tags.size(); ++k) {
        std::vector<double> expected;
        for (std::size_t i = 0; i + tags[k].size() <= text.size(); ++i)
            if (text.compare(i, tags[k].size(), tags[k]) == 0)
                expected.push_back(static_cast<double>(i + 1));
        mustHold(scan.hits[k] == expected);
    }
    std::vector<std::size_t> crlf;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') crlf.push_back(i + 1);
    mustHold(scan.crlf == crlf);

    const auto path = fuzz_support::scratchFolder("tag_scan") / "scanned.raw";
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(size - at));
    const auto file = kelvara::level1a::OpenFile::open(path);
    mustHold(file.has_value());
    kelvara::level1a::FileScan streamed;
    mustHold(kelvara::level1a::scanFile(tags, *file, true, streamed).empty());
    mustHold(streamed.hits == scan.hits && streamed.crlf == scan.crlf);
    return 0;
}
