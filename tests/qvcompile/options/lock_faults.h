// A lock provider that refuses requests or releases while a test holds it installed.
#pragma once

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

}  // namespace qvcompile
