// The graph manager's event queue and completion tracking (GraphEvents), driven the way the
// manager drives it, with renderers played by plain Notify calls.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/media/graph_events.h"
#include "platform/media/interfaces.h"
#include "platform/win32/events.h"

namespace {

// Passed as the last argument of Notify, where the value tells one reporting renderer from
// another.
constexpr LONG_PTR kRendererA = 0x1000;
constexpr LONG_PTR kRendererB = 0x2000;
// Long enough never to pass in a working run; a hang fails the test instead of stalling it.
constexpr auto kBound = std::chrono::seconds(10);

LONG WaitCode(GraphEvents& events, LONG ms, HRESULT* hr) {
  // Starts at a value that no test expects, so a wait that leaves the code unwritten shows up in
  // the comparison.
  LONG code = -1;
  *hr = events.WaitForCompletion(ms, &code);
  return code;
}

// Empties the queue without blocking: the zero timeout makes GetEvent fail as soon as nothing is
// left. This does not undo a completion, so a later WaitCode can still report it.
std::vector<LONG> DrainCodes(GraphEvents& events) {
  std::vector<LONG> codes;
  LONG code;
  LONG_PTR p1, p2;
  while (events.GetEvent(&code, &p1, &p2, 0) == S_OK) codes.push_back(code);
  return codes;
}

TEST(GraphEventsTest, Completion_PostedOnceWhenEveryRendererReported) {
  GraphEvents events;
  events.OnPauseFromStopped();
  events.OnRun(2);
  HRESULT hr;
  events.Notify(EC_COMPLETE, S_OK, kRendererA);
  events.Notify(EC_COMPLETE, S_OK, kRendererA);  // the same renderer again counts once
  WaitCode(events, 0, &hr);
  // Two renderers were announced and only one has reported, so the wait runs out at once with
  // E_ABORT.
  EXPECT_EQ(hr, E_ABORT);
  events.Notify(EC_COMPLETE, S_OK, kRendererB);
  EXPECT_EQ(WaitCode(events, 0, &hr), EC_COMPLETE);
  EXPECT_EQ(hr, S_OK);
  events.Notify(EC_COMPLETE, S_OK, kRendererB);
  // Four reports went in, two from each renderer, and a single event comes out.
  EXPECT_EQ(DrainCodes(events), std::vector<LONG>{EC_COMPLETE});
}

TEST(GraphEventsTest, Completion_NoRenderersCompletesAtRun) {
  GraphEvents events;
  events.OnPauseFromStopped();
  // With no renderer there is nobody to call Notify, so OnRun itself has to mark the graph
  // complete.
  events.OnRun(0);
  HRESULT hr;
  EXPECT_EQ(WaitCode(events, 0, &hr), EC_COMPLETE);
  EXPECT_EQ(hr, S_OK);
}

// Each line: what happens between two runs of a one-renderer graph, and whether a wait after
// the second Run may end without a new report.
struct StaleCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*between)(GraphEvents&);
  bool completeWithoutNewReport;
};

// A seek or a stop forgets the earlier completion, while a pause alone keeps it, since the graph
// still stands at the end it reached.
const StaleCase kStaleCases[] = {
    {"seek on a running graph", [](GraphEvents& e) { e.OnSeek(); }, false},
    {"stop then pause", [](GraphEvents& e) { e.OnStopping(); e.OnStopped(); e.OnPauseFromStopped(); }, false},
    {"pause then run, no seek", [](GraphEvents& e) { e.OnPauseFromRunning(); }, true},
    {"report while paused is dropped",
     [](GraphEvents& e) {
       // The seek first clears the completion of the first run; otherwise that one would end the
       // later wait and hide whether the paused report was dropped.
       e.OnSeek();
       e.OnPauseFromRunning();
       e.Notify(EC_COMPLETE, S_OK, kRendererA);
     },
     false},
};

TEST(GraphEventsTest, Completion_NeverStaleAcrossSeekOrStop) {
  for (const StaleCase& c : kStaleCases) {
    SCOPED_TRACE(c.name);
    GraphEvents events;
    events.OnPauseFromStopped();
    events.OnRun(1);
    events.Notify(EC_COMPLETE, S_OK, kRendererA);
    c.between(events);
    events.OnRun(1);
    HRESULT hr;
    const LONG code = WaitCode(events, 0, &hr);
    if (c.completeWithoutNewReport) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(code, EC_COMPLETE);
    } else {
      EXPECT_EQ(hr, E_ABORT);
      // A fresh report must still end the wait, which shows that the old completion was cleared
      // and that the second run is tracked normally.
      events.Notify(EC_COMPLETE, S_OK, kRendererA);
      EXPECT_EQ(WaitCode(events, 0, &hr), EC_COMPLETE);
      EXPECT_EQ(hr, S_OK);
    }
  }
}

TEST(GraphEventsTest, Completion_ReportedAfterSeekBeforeWaitEndsTheWait) {
  GraphEvents events;
  events.OnPauseFromStopped();
  events.OnRun(1);
  events.OnSeek();
  // The graph goes from seek to Run with no pause between, as when a running graph is
  // repositioned.
  events.OnRun(1);
  events.Notify(EC_COMPLETE, S_OK, kRendererA);
  HRESULT hr;
  EXPECT_EQ(WaitCode(events, 0, &hr), EC_COMPLETE);
  EXPECT_EQ(hr, S_OK);
  // It stays complete until the next seek or stop.
  EXPECT_EQ(WaitCode(events, 0, &hr), EC_COMPLETE);
}

TEST(GraphEventsTest, Abort_EndsWaitAtOnceAndIsClearedBySeek) {
  for (LONG abort : {EC_ERRORABORT, EC_USERABORT}) {
    GraphEvents events;
    events.OnPauseFromStopped();
    events.OnRun(1);
    events.Notify(abort, E_FAIL, 0);
    HRESULT hr;
    // An abort ends the wait successfully: hr is S_OK and the code carries the reason. No renderer
    // has reported at this point.
    EXPECT_EQ(WaitCode(events, 0, &hr), abort);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(DrainCodes(events), std::vector<LONG>{abort});
    events.OnSeek();
    events.OnRun(1);
    // With the abort cleared and no report since, the wait can only time out.
    WaitCode(events, 0, &hr);
    EXPECT_EQ(hr, E_ABORT);
  }
}

TEST(GraphEventsTest, Wait_NotRunningIsWrongState) {
  GraphEvents events;
  HRESULT hr;
  // The code is written as 0 even on failure; WaitCode would return -1 if it had been left alone.
  EXPECT_EQ(WaitCode(events, 0, &hr), 0);
  EXPECT_EQ(hr, VFW_E_WRONG_STATE);
  // The state is wrong here too, so E_POINTER shows that the pointer is checked first.
  EXPECT_EQ(events.WaitForCompletion(0, nullptr), E_POINTER);
}

TEST(GraphEventsTest, Wait_WokenByReportFromAnotherThread) {
  GraphEvents events;
  events.OnPauseFromStopped();
  events.OnRun(1);
  auto waiter = std::async(std::launch::async, [&] {
    LONG code = 0;
    const HRESULT hr = events.WaitForCompletion(INFINITE, &code);
    return std::make_pair(hr, code);
  });
  // Gives the waiter time to block, so that the report has to wake it. If the report came first
  // the test would still pass, because completion lasts until the next seek or stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread renderer([&] { events.Notify(EC_COMPLETE, S_OK, kRendererA); });
  renderer.join();
  ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
  const auto result = waiter.get();
  EXPECT_EQ(result.first, S_OK);
  EXPECT_EQ(result.second, EC_COMPLETE);
}

TEST(GraphEventsTest, Wait_EndedByStopWithWrongState) {
  GraphEvents events;
  events.OnPauseFromStopped();
  events.OnRun(1);
  auto waiter = std::async(std::launch::async, [&] {
    LONG code = 0;
    return events.WaitForCompletion(INFINITE, &code);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // OnStopping alone must release the waiter, before any OnStopped; with an infinite timeout and
  // no report nothing else could.
  events.OnStopping();
  ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(waiter.get(), VFW_E_WRONG_STATE);
}

TEST(GraphEventsTest, Wait_TimesOutWithAbort) {
  GraphEvents events;
  events.OnPauseFromStopped();
  events.OnRun(1);
  HRESULT hr;
  WaitCode(events, 30, &hr);
  EXPECT_EQ(hr, E_ABORT);
}

// The handle stays signalled as long as anything is queued. After two Notify calls it is still set
// once the first event has been read, and it is reset only when the second read empties the queue.
TEST(GraphEventsTest, Queue_KeepsOrderSignalsHandleAndDropsOldestWhenFull) {
  GraphEvents events;
  LONG_PTR handle = 0;
  ASSERT_EQ(events.GetEventHandle(&handle), S_OK);
  HANDLE event = reinterpret_cast<HANDLE>(handle);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  events.Notify(EC_PAUSED, 1, 2);
  events.Notify(EC_QUALITY_CHANGE, 3, 4);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  LONG code;
  LONG_PTR p1, p2;
  ASSERT_EQ(events.GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_PAUSED);
  EXPECT_EQ(p1, 1);
  EXPECT_EQ(p2, 2);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_EQ(events.GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_QUALITY_CHANGE);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(events.GetEvent(&code, &p1, &p2, 10), E_ABORT);

  // The queue is empty at this point and the first parameter numbers the events from 0. Five more
  // than fit are posted, so 0 to 4 are dropped and the next read gives 5.
  for (LONG i = 0; i < static_cast<LONG>(GraphEvents::kMaxQueued) + 5; ++i) events.Notify(EC_PAUSED, i, 0);
  ASSERT_EQ(events.GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(p1, 5);
}

TEST(GraphEventsTest, CancelledDefaultHandling_PassesEachRendererCompletion) {
  GraphEvents events;
  // EC_PAUSED has no default handling that could be cancelled, so it is refused.
  EXPECT_EQ(events.CancelDefaultHandling(EC_PAUSED), E_INVALIDARG);
  ASSERT_EQ(events.CancelDefaultHandling(EC_COMPLETE), S_OK);
  events.OnPauseFromStopped();
  events.OnRun(2);
  events.Notify(EC_COMPLETE, S_OK, kRendererA);
  events.Notify(EC_COMPLETE, S_OK, kRendererB);
  EXPECT_EQ(DrainCodes(events), (std::vector<LONG>{EC_COMPLETE, EC_COMPLETE}));
  HRESULT hr;
  // Cancelling only changes what reaches the queue; the graph still counts the reports and ends
  // the wait.
  EXPECT_EQ(WaitCode(events, 0, &hr), EC_COMPLETE);

  ASSERT_EQ(events.RestoreDefaultHandling(EC_COMPLETE), S_OK);
  // The seek forgets both earlier reports, so the two that follow are counted anew and merged into
  // one event again.
  events.OnSeek();
  events.OnRun(2);
  events.Notify(EC_COMPLETE, S_OK, kRendererA);
  events.Notify(EC_COMPLETE, S_OK, kRendererB);
  EXPECT_EQ(DrainCodes(events), std::vector<LONG>{EC_COMPLETE});
}

}  // namespace
