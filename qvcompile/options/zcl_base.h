// What every option object shares: result codes with the values clients compare against, the
// 16-bit boolean, texts, the error report, the lock of a top-level object and the values array of
// a contained object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qvcompile {

using HResult = std::int32_t;
inline constexpr HResult kS_OK = 0;
inline constexpr HResult kS_FALSE = 1;
inline constexpr HResult kE_FAIL = static_cast<HResult>(0x80004005u);
inline constexpr HResult kE_POINTER = static_cast<HResult>(0x80004003u);
inline constexpr HResult kE_INVALIDARG = static_cast<HResult>(0x80070057u);
inline constexpr HResult kE_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kDISP_E_BADINDEX = static_cast<HResult>(0x8002000Bu);

inline bool failed(HResult hr) {
    return hr < 0;
}

// Booleans cross the interfaces as 16 bits, true being all bits set, and are stored widened with
// sign, so a client's 1 stays 1 and is not taken for true.
using VariantBool = std::int16_t;
inline constexpr VariantBool kVariantTrue = -1;
inline constexpr VariantBool kVariantFalse = 0;

// Texts cross the interfaces as UTF-16.
using Text = std::u16string;

// Failures with a message go to the installed reporter with the reporting class's versioned
// program id. Without one, the report is kept for the calling thread.
struct ReportedError {
    std::string source;
    std::string message;
};
using ErrorReporter = void (*)(std::string_view source, std::string_view message);
void setErrorReporter(ErrorReporter reporter);
void reportError(std::string_view source, std::string_view message);
// The last report made on this thread through the default reporter.
std::optional<ReportedError> lastReportedError();
void clearReportedError();

// Where a top-level object's lock is requested and released. A test installs one that refuses.
class LockProvider {
  public:
    virtual ~LockProvider() = default;
    virtual bool request(std::recursive_mutex& mutex);
    // Must leave the mutex released by the caller even when it reports failure.
    virtual bool release(std::recursive_mutex& mutex);
};
// nullptr restores the plain provider.
void setLockProvider(LockProvider* provider);
LockProvider& lockProvider();

// The lock of one top-level object: re-entrant, because a guarded member may call back into its
// own object (a bundle's check reads options through the object's interface).
class ObjectLock {
  public:
    bool request() { return lockProvider().request(mutex_); }
    bool release() { return lockProvider().release(mutex_); }

  private:
    std::recursive_mutex mutex_;
};

// Messages of a guarded member.
struct LockMessages {
    const char* request;
    const char* release;
};
inline constexpr LockMessages kGenericLockMessages{"Local lock request failed",
                                                   "Local lock release failed"};

// Runs work under the lock; a lock that cannot be taken or given back is reported and fails the
// member with kE_FAIL.
template <class Work>
HResult guarded(ObjectLock& lock, std::string_view source, const LockMessages& messages,
                Work&& work) {
    if (!lock.request()) {
        reportError(source, messages.request);
        return kE_FAIL;
    }
    HResult hr = work();
    if (!lock.release()) {
        reportError(source, messages.release);
        return kE_FAIL;
    }
    return hr;
}

// Whether contained objects get their values arrays. They do not when the type library cannot be
// loaded: their initialiser needs the type description first.
enum class ValuesArrays { Made, Missing };

// The values array of a contained object: entries read and written one at a time, atomically. An
// object whose array was never made answers kDISP_E_BADINDEX for every entry.
class ContainedValues {
  public:
    // Allocates count entries set to 0 (none for a count below 1); false when nothing was made.
    bool initialise(std::int32_t count);
    std::int32_t count() const { return count_; }

    HResult get(std::int32_t index, std::int32_t* out) const;
    HResult getBool(std::int32_t index, VariantBool* out) const;
    HResult put(std::int32_t index, std::int32_t value);
    HResult putBool(std::int32_t index, VariantBool value) { return put(index, value); }

  private:
    std::unique_ptr<std::atomic<std::int32_t>[]> values_;
    std::int32_t count_ = 0;
};

}  // namespace qvcompile
