// The idle watch when the line's counters cannot be read (the line is going):
// the online thread's pass goes on and sees no traffic.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_ras_connector.h"
#include "foundation/log_file_thread.h"
#include "services/idle_watch.h"
#include "support/fake_online_context.h"

namespace {

using kalvar::test::FakeOnlineContext;

TEST(IdleWatchFailedRead, TheLastCountersStandAndThePassGoesOn) {
  DebugLogEnabled = true;
  FakeOnlineContext ctx;
  ctx.UseTrafficCounters();
  ctx.Settings().CommonSettings()->IdleLevel = 500;
  ctx.Settings().CommonSettings()->IdleDisconnect = 86400;
  ctx.received = 5000;
  ctx.sent = 700;
  ctx.now = 1000;
  ctx.State().LastTrafficTick = 1000;
  TakeTrafficSnapshot(ctx);

  ctx.connection.TrafficCallback = [](uint32_t&, uint32_t&, DWORD&, float&, float&) {
    throw DialCon_ERASAPI("Ein unbekannter Fehler ist aufgetreten.", 711);
  };
  ctx.now = 121000;
  ASSERT_NO_THROW(WatchIdleConnection(ctx));
  ASSERT_NO_THROW(TakeTrafficSnapshot(ctx));
  EXPECT_EQ(ctx.State().BytesReceived, 5000u);
  EXPECT_EQ(ctx.State().BytesSent, 700u);
  EXPECT_EQ(ctx.State().PreviousTrafficTotal, 5700u);
  // No traffic: the idle period still runs from the connect.
  EXPECT_EQ(ctx.State().LastTrafficTick, 1000u);
  EXPECT_FALSE(ctx.log.Has("Traffic erkannt"));
  EXPECT_TRUE(ctx.log.Has("Ein unbekannter Fehler ist aufgetreten."));
  EXPECT_TRUE(ctx.posted.empty());
  DebugLogEnabled = false;
}

}  // namespace
