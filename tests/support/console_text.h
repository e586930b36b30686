// What a step says on the console, as the tests check it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace kelvara::testing {

// `text` holds `line` once and none of `absent`: a failure is reported where it happens and
// no later stage of the step is reached.
inline void expectReportedOnceAndNothingLater(const std::string& text, const std::string& line,
                                              std::initializer_list<const char*> absent) {
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
    for (const char* later : absent)
        EXPECT_EQ(text.find(later), std::string::npos) << later << "\n" << text;
}

}  // namespace kelvara::testing
