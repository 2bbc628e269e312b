/*
 * Exercises semaphores, events, single and multiple waits, the replaceable clock and the per-user
 * runtime directory, with error codes checked alongside return values. Most tests drive one object
 * through a chain of waits and signals, so each expectation depends on what the earlier lines
 * consumed. Behaviour across processes is checked with a child whose printed lines serve as
 * synchronisation points. The clock and XDG_RUNTIME_DIR are shared by the whole process, so the
 * tests that replace them put them back at the end.
 */
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/datetime.h"
#include "platform/helpers/msg_child.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MsgChild;

// Holds the code of the latest call that set it, so read it before making another kernel call.
DWORD Err() { return GetLastError(); }

TEST(Kernel, SemaphoreCountsUpToItsMaximum) {
  HANDLE s = CreateSemaphore(2, 3, "");
  ASSERT_NE(s, 0u);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 10), WAIT_TIMEOUT);
  LONG previous = -1;
  // A release is all or nothing: 0 + 4 would pass the maximum of 3, so the count stays 0 and
  // previous is not written. The release of 3 below then reports 0 as the old count and fills the
  // semaphore, leaving no room for even one more.
  EXPECT_FALSE(ReleaseSemaphore(s, 4, &previous));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, -1);
  EXPECT_TRUE(ReleaseSemaphore(s, 3, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_TRUE(CloseHandle(s));

  EXPECT_EQ(CreateSemaphore(2, 1, ""), 0u);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The handle was closed above, so both a second close and a wait must fail.
  EXPECT_FALSE(CloseHandle(s));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_FAILED);
}

TEST(Kernel, EventsResetAsTheyWereMadeNamedOrNot) {
  for (const char* name : {"", "Kalvar Test Event"}) {
    for (bool manual : {true, false}) {
      SCOPED_TRACE(std::string(name) + (manual ? " manual" : " auto"));
      HANDLE e = CreateEvent(manual, false, name);
      ASSERT_NE(e, 0u);
      EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
      EXPECT_TRUE(SetEvent(e));
      EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
      // A wait leaves a manual-reset event signalled, while the first wait on an auto-reset event
      // has already used up its signal.
      EXPECT_EQ(WaitForSingleObject(e, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
      EXPECT_TRUE(ResetEvent(e));
      EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);

      // A waiter on another thread is woken.
      DWORD got = WAIT_FAILED;
      // Either thread may get there first: the event stays signalled until a wait takes it, so a
      // set before the wait is not lost. The result is read only after the join.
      std::thread waiter([&] { got = WaitForSingleObject(e, INFINITE); });
      SetEvent(e);
      waiter.join();
      EXPECT_EQ(got, WAIT_OBJECT_0);
      EXPECT_TRUE(CloseHandle(e));
    }
  }
}

TEST(Kernel, NamedObjectsLiveWhileSomeoneHoldsThem) {
  HANDLE a = CreateEvent(false, false, "AutoDialConnect");
  EXPECT_EQ(Err(), 0u);
  HANDLE b = CreateEvent(false, false, "AutoDialConnect");
  // Creating an existing name still succeeds; only the error code tells the second creator that it
  // was not first.
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  HANDLE c = OpenEvent("AutoDialConnect");
  EXPECT_EQ(Err(), 0u);
  SetEvent(c);  // one object behind all three handles
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);

  // Names compare with case; an event's name is no semaphore's.
  HANDLE other = CreateEvent(false, false, "autodialconnect");
  EXPECT_NE(other, 0u);
  EXPECT_EQ(Err(), 0u);
  CloseHandle(other);
  EXPECT_EQ(CreateSemaphore(0, 1, "AutoDialConnect"), 0u);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  CloseHandle(a);
  CloseHandle(b);
  HANDLE d = OpenEvent("AutoDialConnect");  // c still holds it
  EXPECT_NE(d, 0u);
  CloseHandle(c);
  CloseHandle(d);
  // With the last handle closed the name is free again, even for an object of another kind, as the
  // semaphore below shows.
  EXPECT_EQ(OpenEvent("AutoDialConnect"), 0u);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE fresh = CreateSemaphore(0, 1, "AutoDialConnect");
  EXPECT_NE(fresh, 0u);
  EXPECT_EQ(Err(), 0u);
  CloseHandle(fresh);
}

TEST(Kernel, WaitForAnyOrAll) {
  HANDLE e[3] = {CreateEvent(false, false, ""), CreateEvent(false, false, "Kalvar Any 1"),
                 CreateSemaphore(0, 1, "")};
  EXPECT_EQ(WaitForMultipleObjects(3, e, false, 0), WAIT_TIMEOUT);
  SetEvent(e[1]);
  // The result carries the index of the object that ended the wait, here 1.
  EXPECT_EQ(WaitForMultipleObjects(3, e, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, e, false, 0), WAIT_TIMEOUT);  // auto-reset took it

  SetEvent(e[0]);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, true, 0), WAIT_TIMEOUT);  // the semaphore is at 0
  // A partial all-wait takes nothing.
  EXPECT_EQ(WaitForSingleObject(e[1], 0), WAIT_OBJECT_0);
  // The check above used up this signal, so it is set again; e[0] is still set, which leaves only
  // the semaphore missing for the waiter.
  SetEvent(e[1]);

  DWORD got = WAIT_FAILED;
  std::thread waiter([&] { got = WaitForMultipleObjects(3, e, true, INFINITE); });
  ReleaseSemaphore(e[2], 1, nullptr);
  waiter.join();
  EXPECT_EQ(got, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(3, e, false, 0), WAIT_TIMEOUT);  // all three taken

  HANDLE twice[2] = {e[0], e[0]};
  // Waiting for all refuses a handle listed twice.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, true, 0), WAIT_FAILED);
  for (HANDLE h : e) CloseHandle(h);
}

// A crashed holder must not make the next start believe it still runs.
TEST(Kernel, AKilledHolderLeavesNothingBehind) {
  for (const char* kind : {"semaphore", "event"}) {
    SCOPED_TRACE(kind);
    const bool sem = std::string(kind) == "semaphore";
    auto create = [sem] {
      return sem ? CreateSemaphore(0, 1, "KalvarSemaphore")
                 : CreateEvent(false, false, "AutoDialConnectFailed");
    };
    MsgChild child({kind, sem ? "KalvarSemaphore" : "AutoDialConnectFailed"});
    ASSERT_TRUE(child.Started());
    // "0" is the child's error code after creating the object, so it was first. Reading it also
    // guarantees that the object exists before this process tries.
    ASSERT_EQ(child.ReadLine(), "0");
    HANDLE h = create();
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Must be closed before the kill, or this process would itself keep the object alive and the
    // next create would find it.
    CloseHandle(h);
    child.Kill();
    h = create();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Err(), 0u);
    CloseHandle(h);
  }
}

TEST(Kernel, AnEventSetInOneProcessWakesAWaiterInAnother) {
  MsgChild child({"wait", "AutoDialConnect", "20000"});
  ASSERT_TRUE(child.Started());
  // The child prints this after creating the event, so the open below finds it. A set that comes
  // before the child's wait is kept for it.
  ASSERT_EQ(child.ReadLine(), "ready");
  HANDLE e = OpenEvent("AutoDialConnect");
  ASSERT_NE(e, 0u);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(child.ReadLine(), "0");  // WAIT_OBJECT_0
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // the child's wait took it

  MsgChild setter({"set", "AutoDialConnect"});
  // The handle held here keeps the event alive after the first child exits, so the second child
  // can open it by name.
  EXPECT_EQ(WaitForSingleObject(e, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(setter.ReadLine(), "0");
  EXPECT_EQ(setter.Wait(), 0);
  CloseHandle(e);
}

TEST(Kernel, TickAndClockCanBeReplaced) {
  DWORD tick = 0xFFFFFFF0u;
  SetClock({[&tick] { return tick; }, [] { return 45000.5; }});
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x20 passes 32 bits and leaves 0x10. The clock captured tick by reference, so it
  // sees the change.
  tick += 0x20;  // wraps as the real one does
  EXPECT_EQ(timeGetTime(), 0x10u);
  EXPECT_EQ(Now(), 45000.5);
  SetClock({nullptr, [] { return 1.0; }});  // the real tick, a fixed clock
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  DWORD real = static_cast<DWORD>(ts.tv_sec * 1000ull + ts.tv_nsec / 1000000);
  // Unsigned subtraction gives the true distance even if the tick wraps between the two readings.
  EXPECT_LT(GetTickCount() - real, 1000u);
  EXPECT_EQ(Now(), 1.0);
  ResetClock();
  // Date-times count in days, so 1.0 / 24 allows one hour.
  EXPECT_LT(std::abs(Now() - RealNowLocal()), 1.0 / 24);
}

TEST(Kernel, PrivateRuntimeDirIsTheUsersAlone) {
  namespace fs = std::filesystem;
  const std::string saved = getenv("XDG_RUNTIME_DIR");
  std::string root = kalvar::test::MakeTempDir("xdg");
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);

  std::string dir = PrivateRuntimeDir();
  EXPECT_EQ(dir, root + "/kalvar");
  struct stat st;
  // lstat examines the entry itself, so a link would not pass for the directory it points to.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(PrivateRuntimeDir("msg"), dir + "/msg");

  chmod(dir.c_str(), 0777);  // opened up by someone: closed again
  EXPECT_EQ(PrivateRuntimeDir(), dir);
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link in its place leads elsewhere: never followed.
  fs::remove_all(dir + "/msg");
  std::string elsewhere = kalvar::test::MakeTempDir("elsewhere");
  fs::create_directory_symlink(elsewhere, dir + "/msg");
  EXPECT_EQ(PrivateRuntimeDir("msg"), "");
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
