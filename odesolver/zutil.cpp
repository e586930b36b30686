#include "odesolver/zutil.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/runtime/ascii_case.h"

namespace odesolver::zutil {

void* utMalloc(std::size_t size) {
    return std::malloc(size);
}

void* utCalloc(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}

void* utRealloc(void* p, std::size_t size) {
    return std::realloc(p, size);
}

void utFree(void* p) {
    std::free(p);
}

int utPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = std::vprintf(format, args);
    va_end(args);
    return written;
}

int utStrcmp(const char* a, const char* b) {
    return std::strcmp(a, b);
}

int utStrcmpi(const char* a, const char* b) {
    return platform::runtime::compareIgnoringCase(a, b);
}

char* utStrcpy(char* dest, const char* src, std::size_t size) {
    if (size == 0) return dest;
    const std::size_t len = std::strlen(src);
    const std::size_t take = len < size ? len : size - 1;
    std::memcpy(dest, src, take);
    dest[take] = '\0';
    return dest;
}

double utGetEps() {
    return std::numeric_limits<double>::epsilon();
}

double utGetInf() {
    return std::numeric_limits<double>::infinity();
}

double utGetMinusInf() {
    return -std::numeric_limits<double>::infinity();
}

double utGetRealMin() {
    return std::numeric_limits<double>::min();
}

bool utFinite(double x) {
    return std::isfinite(x);
}

double utFdlibm_pow(double x, double y) {
    return std::pow(x, y);
}

}  // namespace odesolver::zutil
