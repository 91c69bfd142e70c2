// The codec thread budget: how the cores are shared out, and that live decoders and encoders
// count while they live and stop counting when they go.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/filters/ffmpeg/codec_threads.h"

namespace {

TEST(ThreadShare, CoresOverUsersRoundedUpWithinLimits) {
  struct Case {
    int cores;
    int users;
    int threads;
  };
  const Case cases[] = {
      {15, 1, 15},  {15, 2, 8}, {15, 4, 4},  {15, 8, 2}, {15, 15, 1}, {15, 40, 1},
      {2, 1, 2},    {2, 2, 1},  {2, 8, 1},   {1, 1, 1},  {64, 1, 16}, {64, 4, 16},
      {64, 8, 8},   {0, 1, 1},  {8, 0, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ffmpeg::ThreadShare(c.cores, c.users), c.threads) << c.cores << " cores, " << c.users << " users";
  }
}

TEST(CodecThreads, EachLiveUserShrinksTheNextShareUntilItGoes) {
  const int cores = ffmpeg::ProcessCores();
  ASSERT_GE(cores, 1);
  std::vector<std::unique_ptr<ffmpeg::CodecThreads>> live;
  for (int users = 1; users <= 4; ++users) {
    live.push_back(std::make_unique<ffmpeg::CodecThreads>());
    EXPECT_EQ(live.back()->count(), ffmpeg::ThreadShare(cores, users)) << users << " live";
  }
  EXPECT_EQ(live.front()->count(), ffmpeg::ThreadShare(cores, 1)) << "a share is fixed when it is taken";
  live.clear();
  EXPECT_EQ(ffmpeg::CodecThreads().count(), ffmpeg::ThreadShare(cores, 1)) << "gone users count no more";
}

// What a user asks for where it can take a new share: every user's current share is that of the
// users live at the moment, the first one's as the last one's, whatever each took when made.
TEST(CodecThreads, CurrentShareFollowsTheUsersLiveNow) {
  const int cores = ffmpeg::ProcessCores();
  ffmpeg::CodecThreads first;
  EXPECT_EQ(first.current(), ffmpeg::ThreadShare(cores, 1));
  {
    std::vector<std::unique_ptr<ffmpeg::CodecThreads>> others;
    for (int users = 2; users <= 5; ++users) {
      others.push_back(std::make_unique<ffmpeg::CodecThreads>());
      EXPECT_EQ(first.current(), ffmpeg::ThreadShare(cores, users)) << users << " live";
      EXPECT_EQ(others.back()->current(), first.current()) << users << " live";
    }
    EXPECT_EQ(first.count(), ffmpeg::ThreadShare(cores, 1));
  }
  EXPECT_EQ(first.current(), ffmpeg::ThreadShare(cores, 1)) << "the others have gone";
}

}  // namespace
