#include "tag_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/runtime/workers.h"

namespace kelvara::level1a {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The first two bytes a hit can begin with; `second` is empty when any byte may follow.
struct Mark {
    std::uint8_t first = 0;
    std::optional<std::uint8_t> second;
    bool operator==(const Mark&) const = default;
};

#if defined(__SSE2__)
// The marks as vector compares take them: at most eight, all pairs or all single bytes.
struct MarkSet {
    static constexpr std::size_t kMax = 8;
    std::size_t count = 0;
    bool pairs = false;
    std::array<std::uint8_t, kMax> first{}, second{};
};

// The offsets a block of marks is found in at a time; they fit 16 bits.
constexpr std::size_t kMarkBlock = 8192;

// The offsets [0, covered) a finder looks at: the largest multiple of 16 up to kMarkBlock with
// covered + 1 <= avail, as the byte after each offset is read (the caller leaves at least 17).
inline std::size_t coveredOf(std::size_t avail) {
    return std::min(kMarkBlock, (avail - 1) / 16 * 16);
}

inline std::size_t addOffsets(std::uint32_t bits, std::size_t at, std::uint16_t* out,
                              std::size_t count) {
    for (; bits; bits &= bits - 1)
        out[count++] =
            static_cast<std::uint16_t>(at + static_cast<std::size_t>(std::countr_zero(bits)));
    return count;
}

inline std::uint32_t sixteenMarks(const MarkSet& set, const std::uint8_t* at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hit = _mm_setzero_si128();
    if (set.pairs) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        for (std::size_t j = 0; j < set.count; ++j)
            hit = _mm_or_si128(
                hit, _mm_and_si128(
                         _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(set.first[j]))),
                         _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(set.second[j])))));
    } else {
        for (std::size_t j = 0; j < set.count; ++j)
            hit = _mm_or_si128(
                hit, _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(set.first[j]))));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
}

// Offsets j in [0, covered) where a mark may begin, ascending, into `out`; how many.
std::size_t marksSse2(const MarkSet& set, const std::uint8_t* p, std::size_t avail,
                      std::uint16_t* out, std::size_t& covered) {
    covered = coveredOf(avail);
    std::size_t count = 0;
    for (std::size_t j = 0; j < covered; j += 16)
        count = addOffsets(sixteenMarks(set, p + j), j, out, count);
    return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, thirty-two offsets at a time where the processor has the wider compares: the scan
// is a good part of the step on a large day.
[[gnu::target("avx2")]] std::size_t marksAvx2(const MarkSet& set, const std::uint8_t* p,
                                              std::size_t avail, std::uint16_t* out,
                                              std::size_t& covered) {
    covered = coveredOf(avail);
    __m256i first[MarkSet::kMax], second[MarkSet::kMax];
    for (std::size_t j = 0; j < set.count; ++j) {
        first[j] = _mm256_set1_epi8(static_cast<char>(set.first[j]));
        second[j] = _mm256_set1_epi8(static_cast<char>(set.second[j]));
    }
    std::size_t count = 0, j = 0;
    for (; j + 32 <= covered; j += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j));
        __m256i hit = _mm256_setzero_si256();
        if (set.pairs) {
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j + 1));
            for (std::size_t k = 0; k < set.count; ++k)
                hit = _mm256_or_si256(hit, _mm256_and_si256(_mm256_cmpeq_epi8(here, first[k]),
                                                            _mm256_cmpeq_epi8(next, second[k])));
        } else {
            for (std::size_t k = 0; k < set.count; ++k)
                hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(here, first[k]));
        }
        count = addOffsets(static_cast<std::uint32_t>(_mm256_movemask_epi8(hit)), j, out, count);
    }
    if (j < covered) count = addOffsets(sixteenMarks(set, p + j), j, out, count);
    return count;
}
#endif

using MarkFinder = std::size_t (*)(const MarkSet&, const std::uint8_t*, std::size_t, std::uint16_t*,
                                   std::size_t&);

MarkFinder markFinder() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const MarkFinder finder = __builtin_cpu_supports("avx2") ? marksAvx2 : marksSse2;
    return finder;
#else
    return marksSse2;
#endif
}
#endif

// Calls visit(i) for every offset i where one of `marks` begins (and may call it where none
// does), in ascending order: one pass over the bytes whatever the number of marks.
template <class Visit>
void forEachMark(Bytes data, const std::vector<Mark>& marks, Visit&& visit) {
    if (marks.empty()) return;
    const std::uint8_t* p = data.data();
    const std::size_t n = data.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each offset's byte and the byte after are compared with every mark, many offsets at once.
    if (marks.size() <= MarkSet::kMax) {
        MarkSet set;
        set.count = marks.size();
        set.pairs = std::all_of(marks.begin(), marks.end(),
                                [](const Mark& m) { return m.second.has_value(); });
        for (std::size_t j = 0; j < marks.size(); ++j) {
            set.first[j] = marks[j].first;
            set.second[j] = marks[j].second.value_or(0);
        }
        const MarkFinder find = markFinder();
        std::array<std::uint16_t, kMarkBlock> found;
        while (n - i >= 17) {
            std::size_t covered = 0;
            const std::size_t count = find(set, p + i, n - i, found.data(), covered);
            for (std::size_t k = 0; k < count; ++k) visit(i + found[k]);
            i += covered;
        }
    }
#endif
    std::array<bool, 256> marked{};
    for (const Mark& m : marks) marked[m.first] = true;
    for (; i < n; ++i)
        if (marked[p[i]]) visit(i);
}

// Finds every position at which each tag begins (overlapping hits included) and, when asked,
// every CR LF, in one pass over the bytes, given whole or piece by piece.
class TagScanner {
  public:
    // `size`: the bytes there are in all; a longer tag cannot occur.
    TagScanner(const std::vector<std::string>& tags, std::size_t size, bool crlf)
        : tags_(tags), crlf_(crlf) {
        for (std::size_t k = 0; k < tags.size(); ++k) {
            const std::string& tag = tags[k];
            longest_ = std::max(longest_, tag.size());
            if (tag.empty() || tag.size() > size) continue;
            Candidate c{k};
            const std::size_t h = std::min<std::size_t>(tag.size(), 8);
            std::memcpy(&c.head, tag.data(), h);
            std::memset(&c.mask, 0xff, h);
            if (tag.size() > 8 && tag.size() <= 16) {
                std::memcpy(&c.tail, tag.data() + 8, tag.size() - 8);
                std::memset(&c.tailMask, 0xff, tag.size() - 8);
            }
            const auto first = static_cast<std::uint8_t>(tag[0]);
            byFirst_[first].push_back(c);
            mark({first, tag.size() > 1 ? std::optional<std::uint8_t>(tag[1]) : std::nullopt});
        }
        if (crlf) mark({'\r', '\n'});
    }

    // The bytes a hit may need after the place it begins, less one.
    std::size_t overlap() const { return std::max<std::size_t>(longest_, 2) - 1; }

    // Adds the hits that begin in data[0, limit) to `out`; `data` begins at byte `at` (0-based)
    // of the whole. A hit that begins before `limit` lies within `data`.
    void scan(Bytes data, std::size_t limit, std::size_t at, FileScan& out) const {
        const std::uint8_t* base = data.data();
        const std::size_t size = data.size();
        forEachMark(
            data, marks_, [&](std::size_t i) __attribute__((always_inline)) {
                if (i >= limit) return;
                const std::uint8_t b = base[i];
                const std::size_t rest = size - i;
                // Signed: one instruction, where an unsigned conversion takes several.
                const auto hit = static_cast<double>(static_cast<std::int64_t>(at + i + 1));
                if (rest >= 16) {
                    // Tags of up to sixteen bytes, nearly all, are told by two words.
                    std::uint64_t word, next;
                    std::memcpy(&word, base + i, 8);
                    std::memcpy(&next, base + i + 8, 8);
                    for (const Candidate& c : byFirst_[b]) {
                        if ((word & c.mask) != c.head) continue;
                        const std::string& tag = tags_[c.tag];
                        if (tag.size() <= 16
                                ? (next & c.tailMask) == c.tail
                                : tag.size() <= rest && std::memcmp(base + i + 8, tag.data() + 8,
                                                                    tag.size() - 8) == 0)
                            out.hits[c.tag].push_back(hit);
                    }
                } else if (rest >= 8) {
                    std::uint64_t word;
                    std::memcpy(&word, base + i, 8);
                    for (const Candidate& c : byFirst_[b]) {
                        if ((word & c.mask) != c.head) continue;
                        const std::string& tag = tags_[c.tag];
                        if (tag.size() <= 8 ||
                            (tag.size() <= rest &&
                             std::memcmp(base + i + 8, tag.data() + 8, tag.size() - 8) == 0))
                            out.hits[c.tag].push_back(hit);
                    }
                } else {
                    for (const Candidate& c : byFirst_[b]) {
                        const std::string& tag = tags_[c.tag];
                        if (tag.size() <= rest &&
                            std::memcmp(base + i, tag.data(), tag.size()) == 0)
                            out.hits[c.tag].push_back(hit);
                    }
                }
                if (crlf_ && b == '\r' && rest >= 2 && base[i + 1] == '\n')
                    out.crlf.push_back(at + i + 1);
            });
    }

  private:
    // Per first byte, the tags that begin with it and their first (up to) sixteen bytes, so most
    // candidates are told apart by one or two comparisons.
    struct Candidate {
        std::size_t tag;
        std::uint64_t head = 0, mask = 0;
        // Bytes 8 to 15 of a tag of up to sixteen bytes.
        std::uint64_t tail = 0, tailMask = 0;
    };
    void mark(Mark m) {
        if (std::find(marks_.begin(), marks_.end(), m) == marks_.end()) marks_.push_back(m);
    }
    const std::vector<std::string>& tags_;
    bool crlf_;
    std::size_t longest_ = 0;
    std::array<std::vector<Candidate>, 256> byFirst_;
    std::vector<Mark> marks_;
};

// What the file scan reads at a time: a buffer of a few hundred KB, which stays in cache.
constexpr std::size_t kScanPiece = std::size_t{512} << 10;

// Hits that begin in bytes [from, to) of `file`, read a piece at a time into one buffer. An empty
// text when done, else what is wrong with the file.
std::string scanRange(const TagScanner& scanner, const OpenFile& file, std::size_t from,
                      std::size_t to, FileScan& out) {
    // The last bytes of a piece are looked at again with the next, for hits that straddle both;
    // a hit beginning just before `to` is read whole from the bytes after it.
    const std::size_t carried = scanner.overlap();
    const std::size_t end = std::min(file.size(), to + carried);
    const auto buffer = std::make_unique_for_overwrite<char[]>(carried + kScanPiece);
    std::size_t at = from, held = 0;
    for (std::size_t next = from; next < end;) {
        const std::size_t n = std::min(kScanPiece, end - next);
        if (std::string why = file.readAt(next, {buffer.get() + held, n}); !why.empty()) return why;
        held += n;
        next += n;
        std::size_t limit = next == end ? held : held - std::min(carried, held);
        limit = std::min(limit, to - at);
        scanner.scan(Bytes(reinterpret_cast<const std::uint8_t*>(buffer.get()), held), limit, at,
                     out);
        std::memmove(buffer.get(), buffer.get() + limit, held - limit);
        at += limit;
        held -= limit;
    }
    return {};
}

}  // namespace

FileScan scanFile(const std::vector<std::string>& tags, Bytes data, bool crlf) {
    FileScan out;
    out.hits.resize(tags.size());
    TagScanner(tags, data.size(), crlf).scan(data, data.size(), 0, out);
    return out;
}

std::string scanFile(const std::vector<std::string>& tags, const OpenFile& file, bool crlf,
                     FileScan& out) {
    out.hits.assign(tags.size(), {});
    out.crlf.clear();
    const TagScanner scanner(tags, file.size(), crlf);
    constexpr std::size_t kRange = 2 * kScanPiece;
    const std::size_t count = std::max<std::size_t>(1, (file.size() + kRange - 1) / kRange);
    std::vector<FileScan> parts(count);
    std::vector<std::string> errors(count);
    // A range's hits of a tag are about those of the range its thread scanned before: room for
    // them is taken at once, not grown by copies as they come.
    std::vector<std::vector<std::size_t>> before(platform::runtime::slotsFor(count, 1),
                                                 std::vector<std::size_t>(tags.size(), 0));
    platform::runtime::parallelFor(
        count, 1, [&](std::size_t first, std::size_t n, std::size_t slot) {
            for (std::size_t k = first; k < first + n; ++k) {
                parts[k].hits.resize(tags.size());
                for (std::size_t t = 0; t < tags.size(); ++t)
                    if (before[slot][t] > 0) parts[k].hits[t].reserve(before[slot][t] * 9 / 8 + 64);
                errors[k] = scanRange(scanner, file, k * kRange,
                                      std::min(file.size(), (k + 1) * kRange), parts[k]);
                for (std::size_t t = 0; t < tags.size(); ++t)
                    before[slot][t] = parts[k].hits[t].size();
            }
        });
    for (const std::string& why : errors)
        if (!why.empty()) return why;
    // Tag by tag on the workers at once: each instrument's positions are tens of megabytes.
    platform::runtime::parallelFor(
        tags.size(), 1, [&](std::size_t first, std::size_t n, std::size_t) {
            for (std::size_t t = first; t < first + n; ++t) {
                std::size_t total = 0;
                for (const FileScan& part : parts) total += part.hits[t].size();
                out.hits[t].reserve(total);
                for (FileScan& part : parts) {
                    out.hits[t].insert(out.hits[t].end(), part.hits[t].begin(), part.hits[t].end());
                    std::vector<double>().swap(part.hits[t]);
                }
            }
        });
    for (FileScan& part : parts)
        out.crlf.insert(out.crlf.end(), part.crlf.begin(), part.crlf.end());
    return {};
}

TagLocations tagLocations(const std::vector<std::string>& tags,
                          std::vector<std::vector<double>> hits) {
    TagLocations r;
    for (std::size_t k = 0; k < tags.size(); ++k) {
        r.status.push_back(hits[k].empty() ? 0 : 1);
        if (hits[k].empty()) continue;
        r.foundTags.push_back(tags[k]);
        r.foundPositions.push_back(std::move(hits[k]));
    }
    return r;
}

}  // namespace kelvara::level1a
