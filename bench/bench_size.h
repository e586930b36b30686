// The size a benchmark runs at: its environment variable when set, else the default.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace kelvara::bench {

inline std::size_t benchSize(const char* variable, std::size_t fallback) {
    const char* e = std::getenv(variable);
    return e && *e ? std::strtoul(e, nullptr, 10) : fallback;
}

}  // namespace kelvara::bench
