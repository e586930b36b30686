// A named error as an error handler meets it: the fault raises its one message and identifier,
// and the pair becomes the runtime's last error.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/runtime/errors.h"

namespace kelvara::testing {

struct NamedError {
    std::string what;
    std::function<void()> raise;
    std::string message;
    std::string identifier;
};

inline void expectRaises(const NamedError& c) {
    using namespace platform::runtime;
    SCOPED_TRACE(c.what);
    setLastError("", "");
    try {
        c.raise();
        ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.identifier(), c.identifier);
        EXPECT_EQ(lastError().message, c.message);
        EXPECT_EQ(lastError().identifier, c.identifier);
    }
}

}  // namespace kelvara::testing
