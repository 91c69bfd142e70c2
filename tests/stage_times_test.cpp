// Stage timing: timers add to the installed totals only, and nothing while none is installed.
#include "platform/base/stage_times.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using stage_times::Stage;
using stage_times::StageTimer;
using stage_times::StageTotals;

TEST(StageTimes, TimersAddToTheInstalledTotalsOnly) {
  StageTotals totals;
  { const StageTimer notInstalled(Stage::kFetch); }
  EXPECT_EQ(totals.Passes(Stage::kFetch), 0);

  stage_times::Install(&totals);
  {
    const StageTimer timer(Stage::kFetch);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  { const StageTimer other(Stage::kDecode); }
  stage_times::Install(nullptr);
  { const StageTimer afterwards(Stage::kFetch); }

  EXPECT_EQ(totals.Passes(Stage::kFetch), 1);
  EXPECT_GE(totals.Nanoseconds(Stage::kFetch), 2'000'000);
  EXPECT_EQ(totals.Passes(Stage::kDecode), 1);
  EXPECT_EQ(totals.Passes(Stage::kWait), 0);
  totals.Clear();
  EXPECT_EQ(totals.Passes(Stage::kFetch), 0);
  EXPECT_EQ(totals.Nanoseconds(Stage::kFetch), 0);
}

}  // namespace
