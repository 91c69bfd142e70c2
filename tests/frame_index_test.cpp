// FrameIndex on packet tables written by hand: reordering, discarded packets, open GOPs,
// missing timestamps, held-back pictures without a presentation time, placeholders that code no
// picture, and the time <-> frame mapping at its edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/filters/ffmpeg/decoder/frame_index.h"

namespace ffmpeg {
namespace {

struct P {
  int64_t pts;
  int64_t dts;
  bool key;
  bool discard;
  bool skipped_from_key = false;
  bool placeholder = false;
};

// Time base 1/1000 s, one frame per 40 ticks (25 fps): a tick is 10000 units of 100 ns.
FrameIndex Build(const std::vector<P>& packets) {
  FrameIndex index;
  int64_t pos = 0;
  for (const P& p : packets) {
    IndexedPacket ip;
    ip.pts = p.pts;
    ip.dts = p.dts;
    ip.pos = pos += 100;
    ip.key = p.key;
    ip.discard = p.discard;
    ip.skipped_from_key = p.skipped_from_key;
    ip.placeholder = p.placeholder;
    index.AddPacket(ip);
  }
  EXPECT_TRUE(index.Finish(1, 1000, 40));
  return index;
}

TEST(FrameIndexTest, Finish_NumbersFramesInPresentationOrderWithoutDiscardedPackets) {
  // Decode order I P B B, then an edit list hides the first picture (discarded).
  const FrameIndex index = Build({{-40, -120, true, true},
                                  {120, -80, false, false},
                                  {40, -40, false, false},
                                  {0, 0, false, false},
                                  {80, 40, false, false}});
  ASSERT_EQ(index.FrameCount(), 4);
  const int64_t pts[] = {0, 40, 80, 120};
  const int64_t packet[] = {3, 2, 4, 1};
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(index.FramePts(n), pts[n]);
    EXPECT_EQ(index.PacketOfFrame(n), packet[n]);
    EXPECT_EQ(index.FrameForPts(pts[n]), n);
    EXPECT_EQ(index.FrameStartTime(n), pts[n] * 10000);
  }
  EXPECT_EQ(index.FrameForPts(-40), -1);  // the discarded picture is no frame
  EXPECT_EQ(index.FrameForPts(41), -1);
  // Every frame is decoded from the discarded key picture, the only one.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(index.KeyPacketFor(n), 0);
  // 0 .. 120 plus one frame length of the last frame.
  EXPECT_EQ(index.Duration(), 160 * 10000);
}

TEST(FrameIndexTest, KeyPacketFor_GoesBackPastAnOpenGopKeyForItsLeadingPictures) {
  // I0 P3 B1 B2 | I6 (open GOP) B4 B5 P9 B7 B8: B4 and B5 follow I6 in decode order but are
  // shown before it, so they need the first GOP.
  const FrameIndex index = Build({{0, -40, true, false},
                                  {120, 0, false, false},
                                  {40, 40, false, false},
                                  {80, 80, false, false},
                                  {240, 120, true, false},
                                  {160, 160, false, false},
                                  {200, 200, false, false},
                                  {360, 240, false, false},
                                  {280, 280, false, false},
                                  {320, 320, false, false}});
  ASSERT_EQ(index.FrameCount(), 10);
  const int64_t expected_key[] = {0, 0, 0, 0, 0, 0, 4, 4, 4, 4};
  for (int n = 0; n < 10; ++n) EXPECT_EQ(index.KeyPacketFor(n), expected_key[n]) << "frame " << n;
  EXPECT_EQ(index.KeyPacketBefore(4), 0);
  EXPECT_EQ(index.KeyPacketBefore(0), -1);
}

TEST(FrameIndexTest, Finish_LeavesOutWhatComesBeforeTheFirstKeyPacket) {
  // A stream cut in the middle: a P and a B from a GOP whose key is gone, then an open-GOP I
  // whose two leading Bs need that GOP too. None of them is ever decoded.
  const FrameIndex index = Build({{200, 80, false, false},
                                  {120, 120, false, false},
                                  {360, 240, true, false},
                                  {280, 280, false, false},
                                  {320, 320, false, false},
                                  {480, 360, false, false},
                                  {400, 400, false, false},
                                  {440, 440, false, false}});
  ASSERT_EQ(index.FrameCount(), 4);
  EXPECT_EQ(index.FramePts(0), 360);
  EXPECT_EQ(index.FramePts(3), 480);
  EXPECT_EQ(index.FrameStartTime(0), 0);
  EXPECT_EQ(index.KeyPacketFor(0), 2);
}

// A packet with a decode timestamp and no presentation timestamp holds a held-back picture,
// shown when the next held-back picture is decoded. Taking its own decode timestamp would give it
// the time of the picture shown before it, and merge the two.
TEST(FrameIndexTest, Finish_ShowsAPacketWithoutPtsAtTheNextHeldBackPacketsDts) {
  const int64_t none = kNoTimestamp;
  struct Case {
    const char* name;
    std::vector<P> packets;          // decode order
    std::vector<int64_t> pts;        // per frame
    std::vector<int64_t> packet;     // per frame
    std::vector<int64_t> key;        // per frame
  };
  const Case cases[] = {
      // A program stream: the first I has both stamps, later references only a decode time;
      // the B-frames are shown as soon as decoded. The last P is shown a frame after the end.
      {"program stream",
       {{40, 0, true, false}, {none, 40, false, false}, {80, 80, false, false}, {120, 120, false, false},
        {none, 160, false, false}, {200, 200, false, false}, {240, 240, false, false}},
       {40, 80, 120, 160, 200, 240, 280},
       {0, 2, 3, 1, 5, 6, 4},
       {0, 0, 0, 0, 0, 0, 0}},
      // AVI: no reference picture has a presentation time, the key one neither.
      {"avi",
       {{none, 0, true, false}, {none, 40, false, false}, {80, 80, false, false}, {120, 120, false, false},
        {none, 160, false, false}, {200, 200, false, false}},
       {40, 80, 120, 160, 200, 240},
       {0, 2, 3, 1, 5, 4},
       {0, 0, 0, 0, 0, 0}},
      // An open GOP whose I has no presentation time: it is shown after the two B-frames that
      // follow it, so they are decoded from the GOP before.
      {"open gop",
       {{40, 0, true, false}, {none, 40, false, false}, {80, 80, false, false}, {120, 120, false, false},
        {none, 160, true, false}, {200, 200, false, false}, {240, 240, false, false}, {none, 280, false, false},
        {320, 320, false, false}, {360, 360, false, false}},
       {40, 80, 120, 160, 200, 240, 280, 320, 360, 400},
       {0, 2, 3, 1, 5, 6, 4, 8, 9, 7},
       {0, 0, 0, 0, 0, 0, 4, 4, 4, 4}},
      // MPEG-4 with packed B-frames in AVI: P3 comes with B1, which the decoder gives out for the
      // next packet (B2, stamped); B2 comes out for the placeholder after it, which holds
      // nothing back, so P3 waits for P6.
      {"packed b-frames",
       {{none, 0, true, false}, {none, 40, false, false}, {80, 80, false, false},
        {none, 120, false, false, false, true}, {none, 160, false, false}, {200, 200, false, false},
        {none, 240, false, false, false, true}},
       {40, 80, 120, 160, 200, 240, 280},
       {0, 2, 3, 1, 5, 6, 4},
       {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const FrameIndex index = Build(c.packets);
    ASSERT_EQ(index.FrameCount(), static_cast<int64_t>(c.pts.size())) << c.name;
    for (size_t n = 0; n < c.pts.size(); ++n) {
      EXPECT_EQ(index.FramePts(n), c.pts[n]) << c.name << " frame " << n;
      EXPECT_EQ(index.PacketOfFrame(n), c.packet[n]) << c.name << " frame " << n;
      EXPECT_EQ(index.KeyPacketFor(n), c.key[n]) << c.name << " frame " << n;
    }
    EXPECT_EQ(index.Duration(), (c.pts.back() + 40 - c.pts.front()) * 10000) << c.name;
  }
}

// Timestamps a damaged file gives: two pictures presented at once, or one presented before it
// is decoded. A decoder gives out every picture, but they cannot be told apart by such times:
// they are counted, one frame per packet from the key packet, at the nominal rate. Intact, the
// same stream is not.
TEST(FrameIndexTest, Finish_CountsPicturesWhoseTimestampsAreDamaged) {
  const int64_t none = kNoTimestamp;
  const struct {
    const char* name;
    std::vector<P> packets;
    bool counted;
  } cases[] = {
      {"intact", {{0, -40, true, false}, {80, 0, false, false}, {40, 40, false, false}, {120, 80, false, false}},
       false},
      {"two presented at once",
       {{0, -40, true, false}, {80, 0, false, false}, {80, 40, false, false}, {120, 80, false, false}}, true},
      {"one presented before it is decoded",
       {{0, -40, true, false}, {80, 0, false, false}, {-20, 40, false, false}, {120, 80, false, false}}, true},
      {"intact, a held-back picture without presentation time",
       {{0, -40, true, false}, {none, 0, false, false}, {40, 40, false, false}, {120, 80, false, false}}, false},
      {"a held-back picture shown at the time another is stamped with",
       {{0, -40, true, false}, {none, 0, false, false}, {80, 80, false, false}, {120, 80, false, false}}, true},
      {"without decode times, two presented at once",
       {{0, none, true, false}, {40, none, false, false}, {80, none, false, false}, {80, none, false, false}},
       true},
  };
  for (const auto& c : cases) {
    const FrameIndex index = Build(c.packets);
    EXPECT_EQ(index.Counted(), c.counted) << c.name;
    ASSERT_EQ(index.FrameCount(), 4) << c.name;
    for (int n = 0; n < 4; ++n) EXPECT_EQ(index.FramePts(n), 40 * n) << c.name << " frame " << n;
  }
  // What is left out of the count does not count as damage: a discarded packet may share its
  // time with a frame.
  EXPECT_FALSE(Build({{0, -40, true, true}, {0, 0, false, false}, {40, 40, false, false}}).Counted());
}

// Where timestamps cannot place every picture, pictures are counted: one frame per packet in
// decode order, and each key packet says which frame a decoder started there gives out first.
TEST(FrameIndexTest, Finish_CountsPicturesWhereSomePacketHasNoTimestampAtAll) {
  const int64_t none = kNoTimestamp;
  struct Case {
    const char* name;
    std::vector<P> packets;          // decode order
    std::vector<int64_t> pts;        // per frame
    std::vector<int64_t> key;        // per frame
    std::vector<int64_t> first;      // FirstFrameFrom, per key packet in decode order
    int64_t duration;                // ticks
  };
  const Case cases[] = {
      // H.264 with B-frames in a program stream: only packets that start a PES packet have
      // timestamps, the key packet of the second GOP none. Guessed times would put the P after
      // the first I on the first B's time; frames follow at the nominal rate instead.
      {"some stamps",
       {{40, 0, true, false}, {none, none, false, false}, {80, 40, false, false}, {none, none, false, false},
        {none, none, true, false}, {none, none, false, false}, {240, 200, false, false}, {none, none, false, false}},
       {40, 80, 120, 160, 200, 240, 280, 320},
       {0, 0, 0, 0, 4, 4, 4, 4},
       {0, 4},
       320},
      // HEVC without timestamps: the two RASL pictures after a CRA come out only when decoding
      // started at the key packet before it, and are shown before the CRA.
      {"leading pictures",
       {{none, none, true, false}, {none, none, false, false}, {none, none, false, false},
        {none, none, true, false}, {none, none, false, false, true}, {none, none, false, false, true},
        {none, none, false, false}},
       {0, 40, 80, 120, 160, 200, 240},
       {0, 0, 0, 0, 0, 3, 3},
       {0, 5},
       280},
      // MPEG-4 with packed B-frames in AVI, no presentation times: each packed B-picture comes
      // out for the placeholder after it, before the P-picture it came with, so the times are
      // those of the packets in ascending order. The second key packet packs the B-picture
      // shown before it, which a start there never gives out.
      {"packed b-frames",
       {{none, 0, true, false}, {none, 40, false, false}, {none, 80, false, false, false, true},
        {none, 120, false, false}, {none, 160, false, false, false, true}, {none, 200, true, false},
        {none, 240, false, false, true, true}, {none, 280, false, false}, {none, 320, false, false, false, true}},
       {40, 80, 120, 160, 200, 240, 280, 320, 360},
       {0, 0, 0, 0, 0, 0, 5, 5, 5},
       {0, 6},
       360},
      // A stream that starts with a CRA never shows its RASL pictures: they are no frames. The
      // last frame lasts as long as the one before it.
      {"starts with leading pictures",
       {{none, none, true, false}, {none, none, false, false, true}, {none, none, false, false, true},
        {none, none, false, false}},
       {0, 120},
       {0, 0},
       {0},
       240},
  };
  for (const Case& c : cases) {
    const FrameIndex index = Build(c.packets);
    EXPECT_TRUE(index.Counted()) << c.name;
    ASSERT_EQ(index.FrameCount(), static_cast<int64_t>(c.pts.size())) << c.name;
    for (size_t n = 0; n < c.pts.size(); ++n) {
      EXPECT_EQ(index.FramePts(n), c.pts[n]) << c.name << " frame " << n;
      EXPECT_EQ(index.KeyPacketFor(n), c.key[n]) << c.name << " frame " << n;
    }
    size_t key = 0;
    for (size_t i = 0; i < c.packets.size(); ++i) {
      if (c.packets[i].key) {
        EXPECT_EQ(index.FirstFrameFrom(i), c.first[key++]) << c.name << " packet " << i;
      }
    }
    EXPECT_EQ(index.Duration(), c.duration * 10000) << c.name;
  }
}

// Two runs of timestamps joined end to end, as in transport streams cut and concatenated: the
// second run's decode timestamps go back. Where the container allows that, the second run is
// moved on to follow the first; elsewhere its pictures take the first run's times.
TEST(FrameIndexTest, Finish_PutsARunOfTimestampsThatStartsAgainAfterTheOneBefore) {
  // Each run: I P B B, shown at 40 160 80 120 (ticks), decoded a frame earlier.
  const int64_t none = kNoTimestamp;
  const std::vector<P> run = {{40, 0, true, false}, {160, 40, false, false}, {80, 80, false, false},
                              {120, 120, false, false}};
  std::vector<P> joined = run;
  joined.insert(joined.end(), run.begin(), run.end());
  // A program stream's second run whose P has a decode time only.
  joined[5].pts = none;

  FrameIndex index;
  for (const P& p : joined) {
    IndexedPacket ip;
    ip.pts = p.pts;
    ip.dts = p.dts;
    ip.key = p.key;
    index.AddPacket(ip);
  }
  TimestampTraits discontinuous;
  discontinuous.discontinuous = true;
  ASSERT_TRUE(index.Finish(1, 1000, 40, discontinuous));
  ASSERT_EQ(index.FrameCount(), 8);
  // The second run's first decode timestamp follows the first run's last (120) by a frame.
  const int64_t pts[] = {40, 80, 120, 160, 200, 240, 280, 320};
  const int64_t packet[] = {0, 2, 3, 1, 4, 6, 7, 5};
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(index.FramePts(n), pts[n]) << "frame " << n;
    EXPECT_EQ(index.PacketOfFrame(n), packet[n]) << "frame " << n;
  }
  EXPECT_EQ(index.Packet(4).shift, 160);
  EXPECT_EQ(index.Packet(4).dts, 0);  // as the demuxer gave it
  EXPECT_EQ(index.Packet(3).shift, 0);
  EXPECT_EQ(index.KeyPacketFor(5), 4);
  EXPECT_EQ(index.KeyPacketFor(3), 0);

  // A container whose timestamps never start again: the second run's pictures fall on the first
  // run's times, which is damage. Every picture is a frame, counted.
  const FrameIndex plain = Build(joined);
  EXPECT_TRUE(plain.Counted());
  EXPECT_EQ(plain.FrameCount(), 8);
  EXPECT_EQ(plain.Packet(4).shift, 0);

  // One damaged decode timestamp a little behind the one before (20 ms, within a tenth of a
  // second) starts no run: nothing after it moves.
  FrameIndex damaged;
  const int64_t dts[] = {0, 40, 20, 120};
  const int64_t shown[] = {40, 160, 80, 120};
  for (int i = 0; i < 4; ++i) {
    IndexedPacket ip;
    ip.pts = shown[i];
    ip.dts = dts[i];
    ip.key = i == 0;
    damaged.AddPacket(ip);
  }
  ASSERT_TRUE(damaged.Finish(1, 1000, 40, discontinuous));
  ASSERT_EQ(damaged.FrameCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(damaged.Packet(i).shift, 0) << "packet " << i;
  EXPECT_EQ(damaged.FramePts(3), 160);
}

// A key packet whose recovery point lies frames later (H.264 gradual refresh): pictures counted
// from it would miss those a decoder does not give out before the refresh, so counted streams
// start at the key packet before it; pictures told apart by their timestamps may start there.
TEST(FrameIndexTest, Finish_CountsNoPicturesFromAKeyPacketWithALateRecoveryPoint) {
  for (const bool stamped : {false, true}) {
    FrameIndex index;
    for (int i = 0; i < 6; ++i) {
      IndexedPacket p;
      if (stamped) p.pts = p.dts = 40 * i;
      p.key = i == 0 || i == 3;
      p.late_recovery = i == 3;
      index.AddPacket(p);
    }
    ASSERT_TRUE(index.Finish(1, 1000, 40));
    ASSERT_EQ(index.Counted(), !stamped);
    ASSERT_EQ(index.FrameCount(), 6);
    EXPECT_EQ(index.KeyPacketFor(4), stamped ? 3 : 0) << (stamped ? "stamped" : "counted");
    EXPECT_EQ(index.KeyPacketBefore(5), stamped ? 3 : 0) << (stamped ? "stamped" : "counted");
  }
}

// A stream whose decoder holds pictures back, every packet stamped to be shown when decoded: the
// stamps are decode times copied by a muxer that had nothing else, so the pictures are counted.
// Pictures shown as decoded, or a single packet shown later, keep the container's times.
TEST(FrameIndexTest, Finish_CountsAReorderingStreamStampedOnlyWithDecodeTimes) {
  const struct {
    const char* name;
    bool reorders;
    int64_t pts_of_second;  // the second packet's; the others are shown at their decode times
    bool counted;
  } cases[] = {
      {"reordering, shown as decoded", true, 40, true},
      {"no reordering", false, 40, false},
      {"one packet shown later", true, 160, false},
  };
  for (const auto& c : cases) {
    FrameIndex index;
    for (int i = 0; i < 4; ++i) {
      IndexedPacket p;
      p.dts = 40 * i;
      p.pts = i == 1 ? c.pts_of_second : p.dts;
      p.key = i == 0;
      index.AddPacket(p);
    }
    TimestampTraits traits;
    traits.reorders = c.reorders;
    ASSERT_TRUE(index.Finish(1, 1000, 40, traits)) << c.name;
    EXPECT_EQ(index.Counted(), c.counted) << c.name;
    // Counted, each picture is shown when the next held-back one is decoded: a frame later.
    EXPECT_EQ(index.FramePts(0), c.counted ? 40 : 0) << c.name;
  }
}

// A raw MPEG-2 stream cut inside a GOP, with the timestamps libavformat makes up from the start:
// a decode time a frame after the one before, a presentation time for B-pictures only. They are
// made up otherwise after a seek, so the pictures are counted from the key packet a seek starts
// at, and the times, sorted, only time the frames. The B-pictures after each key picture are
// shown before it and skipped by a start there: never shown after the first one.
TEST(FrameIndexTest, Finish_CountsPicturesWhoseTimestampsAreMadeUp) {
  const int64_t none = kNoTimestamp;
  // B (the cut's), I, B, B, P, B, B, I, B, B, P
  const int64_t pts[] = {0, none, 80, 120, none, 200, 240, none, 320, 360, none};
  const bool key[] = {false, true, false, false, false, false, false, true, false, false, false};
  const bool skipped[] = {false, false, true, true, false, false, false, false, true, true, false};
  for (bool made_up : {true, false}) {
    FrameIndex index;
    for (int i = 0; i < 11; ++i) {
      IndexedPacket p;
      p.pts = pts[i];
      p.dts = 40 * i;
      p.pos = 100 * i;
      p.key = key[i];
      p.skipped_from_key = skipped[i];
      index.AddPacket(p);
    }
    TimestampTraits traits;
    traits.made_up = made_up;
    ASSERT_TRUE(index.Finish(1, 1000, 40, traits));
    EXPECT_EQ(index.Counted(), made_up);
    ASSERT_EQ(index.FrameCount(), 8) << made_up;
    for (int n = 0; n < 8; ++n) {
      EXPECT_EQ(index.FramePts(n), 160 + 40 * n) << made_up << " frame " << n;
      EXPECT_EQ(index.FrameStartTime(n), 400000 * n) << made_up << " frame " << n;
    }
    EXPECT_EQ(index.Duration(), 3200000) << made_up;
    if (!made_up) continue;
    EXPECT_EQ(index.FirstFrameFrom(1), 0);
    EXPECT_EQ(index.FirstFrameFrom(7), 6);
    const int64_t keys[] = {1, 1, 1, 1, 1, 1, 7, 7};
    for (int n = 0; n < 8; ++n) EXPECT_EQ(index.KeyPacketFor(n), keys[n]) << "frame " << n;
  }
}

TEST(FrameIndexTest, FrameAtTime_GivesTheFrameOnScreen) {
  // Variable rate: frames at 0, 40, 120 ms; the last lasts as long as the one before it (80).
  const FrameIndex index = Build({{0, 0, true, false}, {40, 40, false, false}, {120, 120, false, false}});
  ASSERT_EQ(index.Duration(), 200 * 10000);
  struct Case {
    int64_t time;
    int64_t frame;
  };
  const Case cases[] = {{-1, -1},          {0, 0},           {399999, 0},       {400000, 1}, {1199999, 1},
                        {1200000, 2},      {1999999, 2},     {2000000, 3},      {INT64_MAX, 3}};
  for (const Case& c : cases) EXPECT_EQ(index.FrameAtTime(c.time), c.frame) << "time " << c.time;
  EXPECT_EQ(index.FrameStopTime(0), 400000);
  EXPECT_EQ(index.FrameStopTime(2), 2000000);
}

// Damaged files carry timestamps and durations anywhere in int64. The frames stay in order, their
// times from the first frame never go negative or backwards, and the duration ends at or after
// the last frame's start.
TEST(FrameIndexTest, Finish_KeepsTimesInOrderForTimestampsAtTheEndsOfInt64) {
  struct Stamp {
    int64_t pts;
    int64_t duration;
  };
  const int64_t top = INT64_MAX;
  const int64_t bottom = INT64_MIN + 1;  // INT64_MIN itself means no timestamp
  const std::vector<Stamp> cases[] = {
      {{bottom, 0}, {0, 0}, {top - 1, 0}},         // spans wider than int64
      {{0, 40}, {40, 40}, {top - 10, top}},         // the last frame lasts forever
      {{bottom, top}, {kNoTimestamp, 0}, {0, 0}},   // a missing stamp one huge frame later
      {{0, 0}, {top, 0}},                           // the last frame as long as the gap before it
      {{bottom, 0}, {bottom + 1, 0}},
  };
  for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c) {
    FrameIndex index;
    for (size_t i = 0; i < cases[c].size(); ++i) {
      IndexedPacket p;
      p.pts = cases[c][i].pts;
      p.duration = cases[c][i].duration;
      p.key = i == 0;
      index.AddPacket(p);
    }
    // A time base of 1/1 makes every tick ten million units of 100 ns.
    ASSERT_TRUE(index.Finish(1, 1, 1)) << "case " << c;
    ASSERT_GT(index.FrameCount(), 0) << "case " << c;
    EXPECT_EQ(index.FrameStartTime(0), 0) << "case " << c;
    for (int64_t n = 1; n < index.FrameCount(); ++n) {
      EXPECT_GT(index.FramePts(n), index.FramePts(n - 1)) << "case " << c << " frame " << n;
      EXPECT_GE(index.FrameStartTime(n), index.FrameStartTime(n - 1)) << "case " << c << " frame " << n;
    }
    const int64_t last = index.FrameCount() - 1;
    EXPECT_GE(index.Duration(), index.FrameStartTime(last)) << "case " << c;
    EXPECT_EQ(index.FrameAtTime(index.FrameStartTime(last)), index.FrameStartTime(last) < index.Duration()
                                                                   ? last
                                                                   : index.FrameCount())
        << "case " << c;
  }
}

TEST(FrameIndexTest, Finish_FailsWithoutFrames) {
  FrameIndex index;
  EXPECT_FALSE(index.Finish(1, 1000, 40));
  IndexedPacket hidden;
  hidden.pts = 0;
  hidden.discard = true;
  index.AddPacket(hidden);
  EXPECT_FALSE(index.Finish(1, 1000, 40));
}

}  // namespace
}  // namespace ffmpeg
