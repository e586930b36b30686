/*
 * Holds the process-wide hooks and the per-thread error slot that option objects rely on.
 * reportError hands a failure to the installed reporter or, without one, to a slot of the calling
 * thread that lastReportedError reads; lockProvider chooses who takes and returns object locks in
 * the same way. ContainedValues keeps its numbers in separate atomics, so single entries need no
 * lock.
 */
#include "qvcompile/options/zcl_base.h"

namespace qvcompile {

namespace {

thread_local std::optional<ReportedError> threadLastError;

void keepForThread(std::string_view source, std::string_view message) {
    threadLastError = ReportedError{std::string(source), std::string(message)};
}

std::atomic<ErrorReporter> installedReporter{nullptr};

LockProvider plainProvider;
std::atomic<LockProvider*> installedProvider{nullptr};

}  // namespace

void setErrorReporter(ErrorReporter reporter) {
    installedReporter.store(reporter);
}

void reportError(std::string_view source, std::string_view message) {
    // Loaded once into a local, so a reporter removed by another thread cannot turn null between
    // the test and the call.
    ErrorReporter reporter = installedReporter.load();
    (reporter ? reporter : keepForThread)(source, message);
}

std::optional<ReportedError> lastReportedError() {
    return threadLastError;
}
void clearReportedError() {
    threadLastError.reset();
}

bool LockProvider::request(std::recursive_mutex& mutex) {
    mutex.lock();
    return true;
}

bool LockProvider::release(std::recursive_mutex& mutex) {
    mutex.unlock();
    return true;
}

// The provider is not owned and must outlive its use. ObjectLock looks it up anew for request and
// for release, so swap it while no lock is held.
void setLockProvider(LockProvider* provider) {
    installedProvider.store(provider);
}

LockProvider& lockProvider() {
    LockProvider* provider = installedProvider.load();
    return provider ? *provider : plainProvider;
}

bool ContainedValues::initialise(std::int32_t count) {
    values_.reset();
    count_ = 0;
    if (count < 1) return true;
    values_ = std::make_unique<std::atomic<std::int32_t>[]>(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) values_[i].store(0);
    // Raised last: if the allocation throws, count_ is still 0 and get and put refuse every index.
    count_ = count;
    return true;
}

HResult ContainedValues::get(std::int32_t index, std::int32_t* out) const {
    if (!out) return kE_INVALIDARG;
    if (index < 0 || index >= count_) return kDISP_E_BADINDEX;
    *out = values_[index].load();
    return kS_OK;
}

HResult ContainedValues::getBool(std::int32_t index, VariantBool* out) const {
    if (!out) return kE_INVALIDARG;
    std::int32_t value = 0;
    HResult hr = get(index, &value);
    if (hr == kS_OK) *out = static_cast<VariantBool>(value);
    return hr;
}

HResult ContainedValues::put(std::int32_t index, std::int32_t value) {
    if (index < 0 || index >= count_) return kDISP_E_BADINDEX;
    values_[index].store(value);
    return kS_OK;
}

}  // namespace qvcompile
