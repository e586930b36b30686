/*
 * Opens a raw file, either with its bytes in memory or to be read later in windows, and tests
 * frame lists for the ascending order that the binary searches in forEachRange rely on.
 */
#include "raw_bytes.h"

#include "kelvara/level1a/transbytepos2framepos.h"

namespace kelvara::level1a {

std::shared_ptr<RawBytes> readRawFile(const std::filesystem::path& path, bool whole) {
    auto file = OpenFile::open(path);
    if (!file) return nullptr;
    if (!whole) return std::make_shared<RawBytes>(std::move(*file));
    auto bytes = readWholeFile(*file);
    if (!bytes) return nullptr;
    return std::make_shared<RawBytes>(std::move(*bytes), std::move(*file));
}

bool inFileOrder(std::span<const FrameList> lists) {
    return std::all_of(lists.begin(), lists.end(),
                       [](const FrameList& l) { return positionsAscend(l.positions); });
}

}  // namespace kelvara::level1a
