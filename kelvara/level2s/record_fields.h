// What the Level 2s record builders share: name lookups over a group's data-set names and the
// per-sensor fields that hold one entry per delivering group.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kelvara/levelfile/convertserialdate.h"
#include "platform/runtime/value.h"

namespace kelvara::level2s {

// Positions (from 0) of the names equal to `text`, letter case ignored.
std::vector<std::size_t> positionsNoCase(const std::vector<std::string>& names,
                                         std::string_view text);
// Positions (from 0) of the names equal to `text` exactly.
std::vector<std::size_t> positionsExact(const std::vector<std::string>& names,
                                        std::string_view text);
// The names found in both lists, each once, in ascending character-code order.
std::vector<std::string> sortedIntersection(const std::vector<std::string>& names,
                                            const std::vector<std::string>& set);
// The names not in `set`, each once, in ascending character-code order.
std::vector<std::string> sortedDifference(const std::vector<std::string>& names,
                                          const std::vector<std::string>& set);
// True when the first prefix.size() characters of text equal prefix, case ignored (false for a
// shorter text).
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// True when `name` is one of `names`, letter case ignored.
bool isOneOfNoCase(std::string_view name, const std::vector<std::string>& names);

// True for the tables every record takes beside its channels: the logger's stamps and the timer.
bool isTagTable(std::string_view name);

// The data-set names of CalFile element `a` (its `name` cell) as texts.
std::vector<std::string> dataSetNames(const platform::runtime::Value& CalFile, std::size_t a);
// Entry `position` of the cell field `field` of CalFile element `a`.
const platform::runtime::Value& groupCell(const platform::runtime::Value& CalFile, std::size_t a,
                                          std::string_view field, std::size_t position);
// The `data` matrix of the first of `positions`; the empty matrix when there is none.
platform::runtime::Value dataAtFirst(const platform::runtime::Value& CalFile, std::size_t a,
                                     const std::vector<std::size_t>& positions);

// Sets entry `entry` (from 1) of the list field `field` of a single record, creating the field
// as a list when it is new. A record that is the empty matrix becomes a record.
void setEntry(platform::runtime::Value& record, const std::string& field, std::size_t entry,
              platform::runtime::Value v);
// "multispectral" for a light-and-ancillary frame, "hyperspectral" for a shutter-light frame,
// else the empty text.
std::string spectralTypeOf(std::string_view frame_type);
// Entry `entry` of data, fields, units (of the data set at `position`), rate and spectral_type
// of sensor S, from CalFile element `a`.
void setChannelEntries(platform::runtime::Value& record, const std::string& S, std::size_t entry,
                       const platform::runtime::Value& CalFile, std::size_t a, std::size_t position,
                       const std::string& spectral_type);
// Entry `entry` of timetag2, datetag and timer of sensor S: the group's data sets at the first of
// each position list, the empty matrix where a list is empty.
void setTagEntries(platform::runtime::Value& record, const std::string& S, std::size_t entry,
                   const platform::runtime::Value& CalFile, std::size_t a,
                   const std::vector<std::size_t>& timetag2,
                   const std::vector<std::size_t>& datetag, const std::vector<std::size_t>& timer);
// 2 when the record already has the field "data" + sensor (a later group of that sensor), else 1.
std::size_t entryFor(const platform::runtime::Value& record, const std::string& sensor);

// Field `field` of CalFile element `a`; the empty matrix when no element has that field.
platform::runtime::Value fieldOrEmpty(const platform::runtime::Value& CalFile,
                                      std::string_view field, std::size_t a);
// The elements of v at the 0-based positions, in v's orientation.
platform::runtime::Value pick(const platform::runtime::Value& v,
                              const std::vector<std::size_t>& positions);

// Positions (from 0) of the samples whose timer is a number.
std::vector<std::size_t> validTimerSamples(const platform::runtime::Value& timer);
// The tags of the samples at `valid`, rebuilt from their timer readings (an empty tag column
// stays empty: the level file's time stamp then gives the start).
ConvertSerialDateResult tagsFromValidTimer(const std::string& fileName,
                                           const platform::runtime::Value& timer,
                                           const std::vector<std::size_t>& valid,
                                           const platform::runtime::Value& timetag2,
                                           const platform::runtime::Value& datetag);

// A 1-based position list (row of numbers) as 0-based positions.
std::vector<std::size_t> zeroBased(const platform::runtime::Value& positions);
// The 1-based group positions as 0-based positions into CalFile; one past its end is an error.
std::vector<std::size_t> groupPositions(const platform::runtime::Value& CalFile,
                                        const platform::runtime::Value& positions);

}  // namespace kelvara::level2s
