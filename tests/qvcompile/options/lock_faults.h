// Fault seams of the option objects for tests: a lock provider that refuses requests or releases,
// and a reporter that collects every error report, each while a test holds it installed.
#pragma once

#include <mutex>
#include <vector>

#include "qvcompile/options/zcl_base.h"

namespace qvcompile {

class RefusingLockProvider : public LockProvider {
  public:
    enum class Refuse { Request, Release };
    explicit RefusingLockProvider(Refuse refuse) : refuse_(refuse) { setLockProvider(this); }
    ~RefusingLockProvider() override { setLockProvider(nullptr); }
    RefusingLockProvider(const RefusingLockProvider&) = delete;
    RefusingLockProvider& operator=(const RefusingLockProvider&) = delete;

    bool request(std::recursive_mutex& mutex) override {
        if (refuse_ == Refuse::Request) return false;
        mutex.lock();
        return true;
    }
    bool release(std::recursive_mutex& mutex) override {
        mutex.unlock();
        return refuse_ != Refuse::Release;
    }

  private:
    Refuse refuse_;
};

// Collects every error report while installed, from any thread.
class CollectedReports {
  public:
    CollectedReports() {
        reports().clear();
        setErrorReporter(&collect);
    }
    ~CollectedReports() { setErrorReporter(nullptr); }
    CollectedReports(const CollectedReports&) = delete;
    CollectedReports& operator=(const CollectedReports&) = delete;

    std::vector<ReportedError> taken() {
        std::lock_guard<std::mutex> hold(guard());
        return reports();
    }

  private:
    static std::vector<ReportedError>& reports() {
        static std::vector<ReportedError> all;
        return all;
    }
    static std::mutex& guard() {
        static std::mutex m;
        return m;
    }
    static void collect(std::string_view source, std::string_view message) {
        std::lock_guard<std::mutex> hold(guard());
        reports().push_back({std::string(source), std::string(message)});
    }
};

inline bool operator==(const ReportedError& a, const ReportedError& b) {
    return a.source == b.source && a.message == b.message;
}

}  // namespace qvcompile
