#include "platform/hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class TAnswer {
 public:
  virtual ~TAnswer() = default;
  virtual int Value() const = 0;
};

class TFixedAnswer : public TAnswer {
 public:
  explicit TFixedAnswer(int v) : v_(v) {}
  int Value() const override { return v_; }

 private:
  int v_;
};

TEST(HookPoint, NullDefaultUntilInstalledAndAgainAfterUninstall) {
  TFixedAnswer none(0), first(1), second(2);
  THookPoint<TAnswer> hook(none);
  EXPECT_FALSE(hook.Installed());
  EXPECT_EQ(&hook.Get(), &none);

  hook.Install(&first);
  EXPECT_TRUE(hook.Installed());
  EXPECT_EQ(&hook.Get(), &first);
  // A second installation replaces the first; there is one object per point.
  hook.Install(&second);
  EXPECT_EQ(hook.Get().Value(), 2);

  hook.Install(nullptr);
  EXPECT_FALSE(hook.Installed());
  EXPECT_EQ(&hook.Get(), &none);
}

// Usable before any dynamic initialiser has run, so a hook may be installed
// or asked from another translation unit's static set-up.
TFixedAnswer staticNone(7);
constinit THookPoint<TAnswer> staticHook{staticNone};

TEST(HookPoint, ConstantInitialisedPointGivesItsDefault) {
  EXPECT_FALSE(staticHook.Installed());
  EXPECT_EQ(staticHook.Get().Value(), 7);
}

TEST(HookPoint, GetWhileAnotherThreadInstallsSeesOneWholeObject) {
  TFixedAnswer none(0), first(1), second(2);
  THookPoint<TAnswer> hook(none);
  std::atomic<bool> stop{false};
  std::atomic<int> strange{0}, seen{0};
  std::thread reader([&] {
    while (!stop) {
      const int v = hook.Get().Value();
      if (v < 0 || v > 2) ++strange;
      seen |= 1 << v;
    }
  });
  for (int i = 0; i < 30000; ++i) {
    TAnswer* const choices[] = {nullptr, &first, &second};
    hook.Install(choices[i % 3]);
    // Once the reader has met all three, enough interleavings have run.
    if (i > 3000 && seen == 7) break;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(strange, 0);
  hook.Install(&first);
  EXPECT_EQ(hook.Get().Value(), 1);
}

}  // namespace
