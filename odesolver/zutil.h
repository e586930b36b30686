// The small utility layer the solvers are written against: allocation that reports failure
// with a null pointer, console printing, text comparison and copying, floating-point
// constants and tests, and the power function.
#pragma once

#include <cstddef>

namespace odesolver::zutil {

void* utMalloc(std::size_t size);
void* utCalloc(std::size_t count, std::size_t size);
void* utRealloc(void* p, std::size_t size);
void utFree(void* p);

// Formatted output to standard output.
int utPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

int utStrcmp(const char* a, const char* b);
// Comparison without regard to ASCII letter case.
int utStrcmpi(const char* a, const char* b);
// Copies src with its terminating zero into a buffer of size bytes, cutting it to fit.
char* utStrcpy(char* dest, const char* src, std::size_t size);

double utGetEps();
double utGetInf();
double utGetMinusInf();
double utGetRealMin();
bool utFinite(double x);
double utFdlibm_pow(double x, double y);

}  // namespace odesolver::zutil
