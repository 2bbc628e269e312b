// Waiting in a test for what the main thread's queue brings about.
#pragma once
#include <functional>

#include "platform/messages/messages.h"

namespace kalvar::test {

// Hands out the main thread's queue (posted messages too) until done() holds,
// at most 15 s; done()'s last answer.
inline bool ServeUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1500 && !done(); ++i) WaitServingMessages(done, 10, true);
  return done();
}

}  // namespace kalvar::test
