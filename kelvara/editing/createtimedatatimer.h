#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "kelvara/levelfile/convertserialdate.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The logger time stamp of a level file: its file attribute whose name begins with "TIME-STAMP",
// laid out as "Www Mmm dd hh:mm:ss yyyy", as a serial date. A missing, short or unreadable stamp
// is a run-time error naming the file and the attribute.
double levelFileStartTime(const std::string& fileName);

// A time stamp laid out so as a serial date; one that is short or no date and time is a run-time
// error naming the file.
double stampToSerialDate(const std::string& fileName, const std::string& stamp);

// Tags for n records, the first at the serial date start and record k (from 1) step(k) seconds
// after record k - 1, the steps accumulated as a running sum. n 0 gives empty columns.
ConvertSerialDateResult tagsFromSteps(double start, std::size_t n,
                                      const std::function<double(std::size_t)>& step,
                                      bool withTagSerialDates = false);

// Tags for every timer reading: the first record at the first logged tag pair (or at the level
// file's time stamp when either logged column is empty), every later one offset by the
// accumulated timer differences. With withTagSerialDates, the tags' serial dates come too.
ConvertSerialDateResult createtimedatatimer(const std::string& fileName,
                                            const platform::runtime::Value& dataTimer,
                                            const platform::runtime::Value& dataTimetag2,
                                            const platform::runtime::Value& dataDatetag,
                                            bool withTagSerialDates = false);

}  // namespace kelvara
