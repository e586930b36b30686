// main() of a test program whose code calls entry points by name: registers the folders given
// (in chain order) once, before the first test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

namespace kelvara::test {

inline int runTests(int argc, char** argv, std::initializer_list<void (*)()> registrations) {
    ::testing::InitGoogleTest(&argc, argv);
    for (auto registerFolder : registrations) registerFolder();
    return RUN_ALL_TESTS();
}

}  // namespace kelvara::test
