// A hook point: the place where a lower layer reaches an implementation that
// only a higher layer can provide (a form, a dialog, the program's user
// interface). The higher layer installs its object; until it does, and after
// it uninstalls, the point gives the null default, which answers as if nobody
// were there (a dialog closed, a watch never activated).
//
// Every hook point of the program works this way, so the program can install
// them all in one place and prove afterwards, through Installed, that none
// still gives its null default.
//
// Lifetime: the point does not own what is installed. The installer keeps the
// object alive while it is installed and for as long as a caller may still be
// using what Get returned; in practice it installs before the users start and
// uninstalls after they have ended. The null default lives as long as the
// point. The lock only guards the exchange of the pointer: it is not held
// while the caller uses the object, so a hook may show a dialog or wait.
#pragma once
#include <mutex>

template <class I>
class THookPoint {
 public:
  constexpr explicit THookPoint(I& NullDefault) noexcept : nullDefault_(NullDefault) {}
  THookPoint(const THookPoint&) = delete;
  THookPoint& operator=(const THookPoint&) = delete;

  // nullptr puts the null default back.
  void Install(I* Impl) {
    std::lock_guard<std::mutex> lk(lock_);
    impl_ = Impl;
  }

  I& Get() const {
    std::lock_guard<std::mutex> lk(lock_);
    return impl_ != nullptr ? *impl_ : nullDefault_;
  }

  bool Installed() const {
    std::lock_guard<std::mutex> lk(lock_);
    return impl_ != nullptr;
  }

 private:
  mutable std::mutex lock_;
  I& nullDefault_;
  I* impl_ = nullptr;
};
