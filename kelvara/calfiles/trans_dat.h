#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

struct TransDatResult {
    // One entry per sensor (more when the field list is longer): a column per frame for "BU",
    // "BF" and "BD", a frames-by-bytes char matrix for "AI", "AS" and "AF", empty otherwise.
    platform::runtime::Value datC;
    // 1-based numbers of the frames left out because their record runs past the end of the data;
    // the rows of datC are the other frames, in order.
    std::vector<std::size_t> droppedFrames;
};

// The start positions less the frames a decoder left out (1-based numbers, in any order).
std::vector<double> withoutDropped(std::vector<double> positions,
                                   const std::vector<std::size_t>& dropped);

// Decodes the binary frames of one instrument field by field. `start_posV` holds the 1-based
// position of each frame's record in `binar_datV`; the fields lie back to back from the record's
// first byte, each `bytesC` bytes long, most significant byte first.
TransDatResult trans_dat(std::span<const std::uint8_t> binar_datV,
                         std::span<const double> start_posV, const std::vector<std::string>& bytesC,
                         const std::vector<std::string>& typesC, std::size_t nSensors,
                         std::size_t rec_len);

// The same decoding in steps, so that a caller can keep the raw bytes and decode a few fields at
// a time when it needs them: the record layout, the frames whose record fits, the fields.
enum class TransDatKind : std::uint8_t { UnsignedInt, Single, Double, Text, None };

struct TransDatField {
    std::size_t entry;   // index into datC
    std::size_t offset;  // first byte within the record
    std::size_t width;
    TransDatKind kind;
};

struct TransDatLayout {
    std::vector<TransDatField> fields;  // the fields that carry bytes, in record order
    std::size_t entries = 0;            // the length of datC
    std::size_t recordLength = 0;       // the bytes a frame's record takes
};

TransDatLayout trans_dat_layout(const std::vector<std::string>& bytesC,
                                const std::vector<std::string>& typesC, std::size_t nSensors,
                                std::size_t rec_len);

// The 1-based numbers of the frames whose record does not lie whole in `dataSize` bytes.
std::vector<std::size_t> trans_dat_unplaced(std::size_t dataSize,
                                            std::span<const double> start_posV,
                                            const TransDatLayout& layout);
// The same, with the console lines trans_dat prints for them.
std::vector<std::size_t> trans_dat_dropped(std::size_t dataSize, std::span<const double> start_posV,
                                           const TransDatLayout& layout);

// Decodes numeric fields ("BU", "BF", "BD") of the frames whose records begin at `start_posV`
// (1-based, every record inside the data): field f into out[f], one value per frame.
void trans_dat_numbers(std::span<const std::uint8_t> binar_datV, std::span<const double> start_posV,
                       std::span<const TransDatField> fields, std::span<double* const> out);

// Whether trans_dat_words takes the field: unsigned ("BU") and at most 4 bytes wide.
bool trans_dat_word_field(const TransDatField& field);

// trans_dat_numbers for fields trans_dat_word_field takes, straight into 32-bit words: the same
// numbers, which such a field always holds exactly.
void trans_dat_words(std::span<const std::uint8_t> binar_datV, std::span<const double> start_posV,
                     std::span<const TransDatField> fields, std::span<std::uint32_t* const> out);

// The bytes of a text field of those frames into a column-major char matrix of `rows` rows:
// byte k of the i-th frame goes to data[k * rows + i]. On the calling thread only.
void trans_dat_text_rows(std::span<const std::uint8_t> binar_datV,
                         std::span<const double> start_posV, const TransDatField& field, char* data,
                         std::size_t rows);

// A text field ("AI", "AS", "AF") of those frames as a frames-by-bytes char matrix.
platform::runtime::Value trans_dat_text(std::span<const std::uint8_t> binar_datV,
                                        std::span<const double> start_posV,
                                        const TransDatField& field);

}  // namespace kelvara
