// Events, waits, SignalObjectAndWait and platform threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/events.h"
#include "platform/win32/kernel_objects.h"
#include "platform/win32/threads.h"

namespace {

// Drives the platform's event, wait and thread functions and compares their return codes with the
// expected ones. A poll with a zero timeout does more than read: it also consumes the signal of an
// auto-reset event, so the order of the expectations within a test matters. Waits that rely on
// another thread's signal use kBound, which turns a lost signal into a failed check instead of a
// hang. The module notification test shares g_notifications between the created thread and the
// test's own thread.
constexpr DWORD kBound = 10000;  // generous bound for waits that must succeed

// Threads for the stress tests: more than the cores, so waiters really queue, but few enough
// for a 2-core machine.
int StressThreads() { return static_cast<int>(std::clamp(2 * std::thread::hardware_concurrency(), 4u, 32u)); }

// Polls until `count` threads are registered on the object, up to kBound ms.
bool AwaitWaiters(HANDLE object, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
  while (win32::WaitersOn(object) != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// firstWait and secondWait are the results of two back-to-back polls with no SetEvent between
// them. They differ only where the first poll uses up the signal: auto-reset created set gives
// WAIT_OBJECT_0, then WAIT_TIMEOUT.
struct EventCase {
  const char* name;
  BOOL manualReset;
  BOOL initialState;
  DWORD firstWait;
  DWORD secondWait;
};

TEST(Events, SignalledStateFollowsResetMode) {
  const EventCase cases[] = {
      {"auto, set", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"manual, set", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"auto, not set", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"manual, not set", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // For the auto-reset rows the poll above has already cleared the event, so this also checks
    // that resetting an unset event succeeds. For the manual-reset rows this call is what clears
    // it.
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
  }
}

TEST(Events, CreateRefusesNamesAndAttributes) {
  const WCHAR name[] = u"x";
  int attributes = 0;
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, name), nullptr);
  EXPECT_EQ(CreateEventW(&attributes, FALSE, FALSE, nullptr), nullptr);
}

TEST(Handles, ClosedOrBogusHandlesFailCleanly) {
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // Created after the close on purpose: if handle numbers were reused, live could equal closed and
  // the loop's first pass would be testing a valid handle.
  HANDLE live = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE bogus = reinterpret_cast<HANDLE>(uintptr_t{0xDEADBEEF});
  for (HANDLE h : {closed, bogus, static_cast<HANDLE>(nullptr)}) {
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    // The handle has to be rejected before any blocking starts, otherwise this call would hang the
    // test.
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_FALSE(CloseHandle(h));
    // live is set and comes first, so a wait-any that stopped at the first signalled object would
    // return WAIT_OBJECT_0. WAIT_FAILED requires every handle to be checked first.
    HANDLE pair[] = {live, h};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(SignalObjectAndWait(h, live, 0, FALSE), WAIT_FAILED);
    EXPECT_EQ(SignalObjectAndWait(live, h, 0, FALSE), WAIT_FAILED);
  }
  // A new handle never reuses the number of a closed one.
  HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(fresh, closed);
  CloseHandle(fresh);
  CloseHandle(live);
}

TEST(Waits, TimeOutWhenNothingSignals) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
  // Listing one handle twice in a wait-all is accepted here: the expected result is a timeout, not
  // WAIT_FAILED.
  HANDLE two[] = {event, event};
  EXPECT_EQ(WaitForMultipleObjects(2, two, TRUE, 30), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Waits, WakeOnSetFromAnotherThread) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] {
    // The delay makes it likely that the wait is already blocked when the event is set. If the set
    // comes first, the event stays signalled and the wait still succeeds.
    Sleep(20);
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, kBound), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(event);
}

TEST(Waits, MultipleAnyGivesFirstSignalledIndex) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE c = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE all[] = {a, b, c};
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);  // b, now reset
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);  // c stays set
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(0, all, FALSE, 0), WAIT_FAILED);
  for (HANDLE h : all) CloseHandle(h);
}

TEST(Waits, MultipleAllWaitsForEveryObjectAndConsumesOnlyThen) {
  HANDLE a = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a failed wait-all must not consume a";
  // The poll above consumed a, so it is set again; the next wait-all then lacks only b.
  SetEvent(a);
  std::thread setter([&] { SetEvent(b); });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kBound), WAIT_OBJECT_0);
  setter.join();
  // The successful wait-all must have reset both auto-reset events, so each poll finds nothing
  // left.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  CloseHandle(a);
  CloseHandle(b);
}

// Two threads hand a token back and forth with SignalObjectAndWait on auto-reset events. A
// lost wake-up leaves both waiting, which the bounded waits turn into a failure.
TEST(SignalObjectAndWait, PingPongLosesNoWakeUp) {
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  constexpr int kRounds = 2000;
  std::atomic<int> failures{0};
  // The signals balance: the partner takes 1 ping here and 1999 in the loop, matching the main
  // thread's 2000, and gives 1999 pongs in the loop plus the final SetEvent, again 2000. Changing
  // one loop bound alone would leave a side waiting.
  std::thread partner([&] {
    if (WaitForSingleObject(ping, kBound) != WAIT_OBJECT_0) ++failures;
    for (int i = 0; i < kRounds - 1; ++i) {
      if (SignalObjectAndWait(pong, ping, kBound, FALSE) != WAIT_OBJECT_0) ++failures;
    }
    SetEvent(pong);
  });
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_EQ(SignalObjectAndWait(ping, pong, kBound, FALSE), WAIT_OBJECT_0) << "round " << i;
  }
  partner.join();
  EXPECT_EQ(failures.load(), 0);
  CloseHandle(ping);
  CloseHandle(pong);
}

TEST(SignalObjectAndWait, SignalsEvenWhenTheWaitTimesOut) {
  // Starts unset, so the later successful poll can only come from the signalling half of the call,
  // although its wait half timed out.
  HANDLE toSet = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(SignalObjectAndWait(toSet, never, 10, FALSE), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(toSet, 0), WAIT_OBJECT_0);
  CloseHandle(toSet);
  CloseHandle(never);
}

// Records the module notifications that platform threads send.
struct Notification {
  DWORD reason;
  DWORD threadId;
};
std::mutex g_notificationsLock;
std::vector<Notification> g_notifications;

// Runs on the thread being announced, so GetCurrentThreadId lets the test check that both
// notifications came from the new thread itself.
BOOL RecordingEntry(HINSTANCE, DWORD reason, LPVOID) {
  std::lock_guard<std::mutex> lock(g_notificationsLock);
  g_notifications.push_back({reason, GetCurrentThreadId()});
  return TRUE;
}

struct RoutineRecord {
  DWORD threadId = 0;
  size_t notificationsBefore = 0;
};

// Counts the notifications already sent when the routine runs: 1 means attach has happened and
// detach has not. The return value becomes the thread's exit code.
DWORD RecordingRoutine(LPVOID parameter) {
  auto* record = static_cast<RoutineRecord*>(parameter);
  record->threadId = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g_notificationsLock);
  record->notificationsBefore = g_notifications.size();
  return 42;
}

TEST(Threads, NotifyTheModuleAroundTheRoutineOnTheThread) {
  g_notifications.clear();
  SetModuleEntryPoint(RecordingEntry);
  RoutineRecord record;
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, RecordingRoutine, &record, 0, &threadId);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
  // Cleared only after the thread's handle is signalled; by then detach must already have been
  // delivered. Clearing it also keeps threads of later tests from being recorded.
  SetModuleEntryPoint(nullptr);

  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 42u);
  EXPECT_EQ(record.threadId, threadId);
  EXPECT_NE(threadId, GetCurrentThreadId());
  EXPECT_EQ(record.notificationsBefore, 1u) << "attach comes before the routine";
  std::lock_guard<std::mutex> lock(g_notificationsLock);
  ASSERT_EQ(g_notifications.size(), 2u) << "detach comes before the handle is signalled";
  EXPECT_EQ(g_notifications[0].reason, DLL_THREAD_ATTACH);
  EXPECT_EQ(g_notifications[1].reason, DLL_THREAD_DETACH);
  EXPECT_EQ(g_notifications[0].threadId, threadId);
  EXPECT_EQ(g_notifications[1].threadId, threadId);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(GetExitCodeThread(thread, &exitCode));
}

// The parameter is the event handle itself, not a pointer to one. The wait result becomes the exit
// code, so the test can tell a wake-up by the event from a timeout.
DWORD WaitOnEvent(LPVOID parameter) { return WaitForSingleObject(static_cast<HANDLE>(parameter), kBound); }

TEST(Threads, HandleIsUnsignalledWhileRunning) {
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitOnEvent, go, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread cannot finish before go is set below, so this wait must run out.
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 259u);  // still active
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, WAIT_OBJECT_0);
  EXPECT_FALSE(SetEvent(thread)) << "a thread is not an event";
  CloseHandle(thread);
  CloseHandle(go);
}

// Each call has one unsupported argument: non-null attributes, non-zero creation flags, or a null
// routine. A null result is therefore tied to that argument.
TEST(Threads, CreateRefusesUnsupportedArguments) {
  int attributes = 0;
  EXPECT_EQ(CreateThread(&attributes, 0, WaitOnEvent, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(CreateThread(nullptr, 0, WaitOnEvent, nullptr, 4, nullptr), nullptr);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

// Each of 50 threads waits on an event of its own; a stranger event is set and reset many times.
// Not one of the 50 may be woken by it: each wakes exactly once, when its own event is set.
TEST(Waits, SetWakesOnlyTheWaitersOfThatObject) {
  constexpr int kWaiters = 50;
  HANDLE stranger = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<HANDLE> own(kWaiters);
  for (HANDLE& h : own) h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<uint64_t> wakeUps(kWaiters, 0);
  std::vector<DWORD> results(kWaiters, WAIT_FAILED);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      const uint64_t before = win32::WakeUpsOfThisThread();
      results[i] = WaitForSingleObject(own[i], kBound);
      wakeUps[i] = win32::WakeUpsOfThisThread() - before;
    });
  }
  for (HANDLE h : own) ASSERT_TRUE(AwaitWaiters(h, 1));
  for (int i = 0; i < 1000; ++i) {
    SetEvent(stranger);
    ResetEvent(stranger);
  }
  for (HANDLE h : own) SetEvent(h);
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kWaiters; ++i) {
    EXPECT_EQ(results[i], WAIT_OBJECT_0) << "waiter " << i;
    EXPECT_EQ(wakeUps[i], 1u) << "waiter " << i;
    EXPECT_EQ(win32::WaitersOn(own[i]), 0u) << "waiter " << i << " left its registration behind";
  }
  for (HANDLE h : own) CloseHandle(h);
  CloseHandle(stranger);
}

// An auto-reset event used as a lock by many threads that take it and give it back: each set
// lets exactly one waiter through (never two inside at once), and none is lost (every bounded
// wait succeeds).
TEST(Waits, AutoResetLetsExactlyOneWaiterThroughPerSet) {
  HANDLE token = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  const int threads = StressThreads();
  constexpr int kRounds = 300;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        if (WaitForSingleObject(token, kBound) != WAIT_OBJECT_0) {
          ++failures;
          return;
        }
        if (inside.fetch_add(1) != 0) ++overlaps;
        inside.fetch_sub(1);
        SetEvent(token);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(WaitForSingleObject(token, 0), WAIT_OBJECT_0) << "the last set is still there to take";
  CloseHandle(token);
}

// Each set of an auto-reset event wakes one of its many waiters, and only that one: every waiter
// is woken exactly once over its whole wait, however many sets went to the others before it.
TEST(Waits, AutoResetSetWakesOneWaiter) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const int threads = StressThreads();
  std::vector<uint64_t> wakeUps(threads, 0);
  std::vector<DWORD> results(threads, WAIT_FAILED);
  std::vector<std::thread> waiters;
  for (int t = 0; t < threads; ++t) {
    waiters.emplace_back([&, t] {
      const uint64_t before = win32::WakeUpsOfThisThread();
      results[t] = WaitForSingleObject(event, kBound);
      wakeUps[t] = win32::WakeUpsOfThisThread() - before;
    });
  }
  ASSERT_TRUE(AwaitWaiters(event, static_cast<size_t>(threads)));
  for (int left = threads - 1; left >= 0; --left) {
    SetEvent(event);
    // The one woken takes the set and leaves before the next set, which would otherwise find the
    // event still set and do nothing.
    ASSERT_TRUE(AwaitWaiters(event, static_cast<size_t>(left)));
  }
  for (std::thread& w : waiters) w.join();
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(results[t], WAIT_OBJECT_0) << "waiter " << t;
    EXPECT_EQ(wakeUps[t], 1u) << "waiter " << t;
  }
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "every set was taken";
  CloseHandle(event);
}

// A wait-all waiter that cannot take the event does not stand in the way: the set still reaches
// a waiter that can take it, even when the wait-all waiter came first.
TEST(Waits, AutoResetSetPassesOverAWaitAllThatCannotTakeIt) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {event, never};
  DWORD allResult = WAIT_FAILED;
  std::thread all([&] { allResult = WaitForMultipleObjects(2, both, TRUE, 300); });
  ASSERT_TRUE(AwaitWaiters(event, 1));
  DWORD oneResult = WAIT_FAILED;
  std::thread one([&] { oneResult = WaitForSingleObject(event, kBound); });
  ASSERT_TRUE(AwaitWaiters(event, 2));
  SetEvent(event);
  one.join();
  all.join();
  EXPECT_EQ(oneResult, WAIT_OBJECT_0);
  EXPECT_EQ(allResult, WAIT_TIMEOUT);
  CloseHandle(event);
  CloseHandle(never);
}

// Two waiters for either of two auto-reset events, the same first in line on both. Both events
// are set at once, before it runs: it is handed both sets, takes the first event, and must pass
// the other set on to the second waiter, which would otherwise sleep with that event set.
// Repeated, as the first waiter now and then runs between the two sets and takes the first set
// alone.
TEST(Waits, AutoResetSetPassesOnWhenTheWakenWaiterTakesAnother) {
  for (int round = 0; round < 20; ++round) {
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE first[] = {a, b};
    HANDLE second[] = {b, a};
    DWORD firstResult = WAIT_FAILED;
    DWORD secondResult = WAIT_FAILED;
    std::thread firstWaiter([&] { firstResult = WaitForMultipleObjects(2, first, FALSE, kBound); });
    ASSERT_TRUE(AwaitWaiters(a, 1));
    std::thread secondWaiter([&] { secondResult = WaitForMultipleObjects(2, second, FALSE, kBound); });
    ASSERT_TRUE(AwaitWaiters(a, 2));
    ASSERT_TRUE(AwaitWaiters(b, 2));
    SetEvent(b);
    SetEvent(a);
    firstWaiter.join();
    secondWaiter.join();
    ASSERT_TRUE(firstResult == WAIT_OBJECT_0 || firstResult == WAIT_OBJECT_0 + 1) << "round " << round;
    ASSERT_TRUE(secondResult == WAIT_OBJECT_0 || secondResult == WAIT_OBJECT_0 + 1) << "round " << round;
    // The two took different events: the first's index counts in {a, b}, the second's in {b, a}.
    EXPECT_EQ(firstResult, secondResult) << "round " << round;
    EXPECT_EQ(WaitForMultipleObjects(2, first, FALSE, 0), WAIT_TIMEOUT) << "round " << round;
    CloseHandle(a);
    CloseHandle(b);
  }
}

TEST(Waits, ManualResetReleasesEveryWaiter) {
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const int threads = StressThreads();
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int t = 0; t < threads; ++t) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(gate, kBound) == WAIT_OBJECT_0) ++through;
    });
  }
  ASSERT_TRUE(AwaitWaiters(gate, static_cast<size_t>(threads)));
  SetEvent(gate);
  for (std::thread& w : waiters) w.join();
  EXPECT_EQ(through.load(), threads);
  EXPECT_EQ(WaitForSingleObject(gate, 0), WAIT_OBJECT_0);
  CloseHandle(gate);
}

// Two auto-reset events as two tokens. Some threads take both at once with a wait-all, others
// one of them alone; all give back what they took. A wait-all that took one token without the
// other would show as two holders of one token, or as a wait that never ends.
TEST(Waits, WaitAllTakesEveryObjectOrNone) {
  HANDLE a = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE both[] = {a, b};
  const int threads = std::max(3, StressThreads());
  constexpr int kRounds = 200;
  std::atomic<int> holdingA{0};
  std::atomic<int> holdingB{0};
  std::atomic<int> faults{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      const bool takesA = t % 3 != 2;
      const bool takesB = t % 3 != 1;
      for (int r = 0; r < kRounds; ++r) {
        DWORD got = takesA && takesB ? WaitForMultipleObjects(2, both, TRUE, kBound)
                                     : WaitForSingleObject(takesA ? a : b, kBound);
        if (got != WAIT_OBJECT_0) {
          ++faults;
          return;
        }
        if (takesA && holdingA.fetch_add(1) != 0) ++faults;
        if (takesB && holdingB.fetch_add(1) != 0) ++faults;
        if (takesA) holdingA.fetch_sub(1);
        if (takesB) holdingB.fetch_sub(1);
        if (takesA) SetEvent(a);
        if (takesB) SetEvent(b);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0) << "both tokens came back";
  CloseHandle(a);
  CloseHandle(b);
}

// Many pairs pass tokens with SignalObjectAndWait at once, each pair on its own events.
TEST(SignalObjectAndWait, ManyPairsLoseNoWakeUp) {
  const int pairs = StressThreads() / 2;
  constexpr int kRounds = 500;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  std::vector<HANDLE> events;
  for (int p = 0; p < pairs; ++p) {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    events.push_back(ping);
    events.push_back(pong);
    threads.emplace_back([&, ping, pong] {
      for (int i = 0; i < kRounds; ++i) {
        if (SignalObjectAndWait(ping, pong, kBound, FALSE) != WAIT_OBJECT_0) ++failures;
      }
    });
    threads.emplace_back([&, ping, pong] {
      if (WaitForSingleObject(ping, kBound) != WAIT_OBJECT_0) ++failures;
      for (int i = 0; i < kRounds - 1; ++i) {
        if (SignalObjectAndWait(pong, ping, kBound, FALSE) != WAIT_OBJECT_0) ++failures;
      }
      SetEvent(pong);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (HANDLE h : events) CloseHandle(h);
}

// Closing a handle that a wait is on leaves the wait with its object: an event nobody can set
// any more lets the wait time out; a thread still ends the wait when it ends.
TEST(Waits, HandleClosedDuringAWait) {
  HANDLE orphan = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD orphanResult = WAIT_FAILED;
  std::thread orphanWaiter([&] { orphanResult = WaitForSingleObject(orphan, 200); });
  ASSERT_TRUE(AwaitWaiters(orphan, 1));
  EXPECT_TRUE(CloseHandle(orphan));
  orphanWaiter.join();
  EXPECT_EQ(orphanResult, WAIT_TIMEOUT);

  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitOnEvent, go, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD threadResult = WAIT_FAILED;
  std::thread threadWaiter([&] { threadResult = WaitForSingleObject(thread, kBound); });
  ASSERT_TRUE(AwaitWaiters(thread, 1));
  EXPECT_TRUE(CloseHandle(thread));
  SetEvent(go);
  threadWaiter.join();
  EXPECT_EQ(threadResult, WAIT_OBJECT_0);
  CloseHandle(go);
}

}  // namespace
