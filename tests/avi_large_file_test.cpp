// Opt-in: AVI files past 1 GiB and past 4 GiB of uncompressed 1920x1080 frames, written
// through the capture graph builder's multiplexer and file writer, then counted by ffprobe
// from the OpenDML index, sought and decoded by ffmpeg, and read back frame by frame at
// random by our own reader. They need several GiB of disk and a minute, so they skip unless
// VARNESK2_SLOW_TESTS=1 is set (ctest -L slow); without the room on the scratch disk they
// skip as well.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/avi_files.h"
#include "fixtures/graph_harness.h"
#include "fixtures/manual_source.h"
#include "fixtures/test_movies.h"
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"
#include "platform/media/capture_interfaces.h"
#include "platform/media/media_guids.h"

namespace {

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
constexpr LONG kFrameBytes = kWidth * kHeight * 4;
constexpr REFERENCE_TIME kDuration = 400000;  // 25 frames a second
constexpr int64_t kGiB = int64_t{1} << 30;

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

int64_t FreeBytes(const std::string& dir) {
  struct statvfs info {};
  if (::statvfs(dir.c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

// A frame that tells its number apart: the pattern of its number, shifted by it.
std::vector<uint8_t> Frame(int n) { return avi_files::PatternFrame(kWidth, kHeight, n, false); }

// ffmpeg's decode of the frame shown at frame n's time, sought to from the start.
std::vector<uint8_t> ToolFrameAt(const std::string& path, int n) {
  const std::string raw = path + ".seek.bgra";
  char seconds[32];
  // A little before the frame's time: the tool gives the first frame from there on.
  std::snprintf(seconds, sizeof seconds, "%.3f", n * 0.04 - 0.01);
  const std::string cmd = std::string("ffmpeg -nostdin -v error -y -ss ") + seconds + " -i '" + path +
                          "' -frames:v 1 -pix_fmt bgra -f rawvideo '" + raw + "'";
  if (!test_movies::RunCommand(cmd, 300)) return {};
  const std::string bytes = test_movies::ReadFileBytes(raw);
  std::remove(raw.c_str());
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class AviLargeFileTest : public ::testing::TestWithParam<int> {};

TEST_P(AviLargeFileTest, WritesCountsSeeksAndReadsBack) {
  const char* slow = std::getenv("VARNESK2_SLOW_TESTS");
  if (!slow || std::string(slow) != "1") GTEST_SKIP() << "set VARNESK2_SLOW_TESTS=1 to write files of several GiB";
  const int frames = GetParam();
  const int64_t bytes = int64_t{frames} * kFrameBytes;
  if (FreeBytes(test_movies::ScratchDir()) < bytes + kGiB) GTEST_SKIP() << "not enough free disk for the file";

  ScopedApartment apartment;
  const std::string path = avi_files::ScratchPath("large.avi");
  {
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.put_void()),
              S_OK);
    ComPtr<IBaseFilter> mux;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, Utf16(path).c_str(), mux.put(), nullptr), S_OK);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(builder->GetFiltergraph(graph.put()), S_OK);
    auto* source = new CManualSource(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, kWidth, kHeight, kDuration),
                                     kFrameBytes);
    ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(source), nullptr, mux.get()), S_OK);
    ComPtr<IMediaControl> control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    for (int n = 0; n < frames; ++n) {
      const std::vector<uint8_t> frame = Frame(n);
      ASSERT_EQ(source->Push(frame.data(), kFrameBytes, n * kDuration), S_OK) << n;
    }
    ASSERT_EQ(source->EndOfStream(), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 0, SEEK_END);
  EXPECT_GT(static_cast<int64_t>(ftello(file)), bytes);
  std::fclose(file);

  // Counted from the index, as a player does.
  const avi_files::Probe probe = avi_files::ProbeFile(path, true);
  ASSERT_TRUE(probe.opened);
  EXPECT_EQ(probe.frames, frames);
  EXPECT_EQ(probe.rate, "25/1");

  // Frames from the first piece, around the 1 GiB and 4 GiB marks, and the last.
  std::vector<int> probes = {frames - 1, 1, static_cast<int>(kGiB / kFrameBytes) + 1, frames / 2};
  if (bytes > 4 * kGiB) probes.push_back(static_cast<int>(4 * kGiB / kFrameBytes) + 1);
  for (int n : probes) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(ToolFrameAt(path, n) == Frame(n));
  }

  std::unique_ptr<ffmpeg::MovieDecoder> decoder;
  ASSERT_EQ(ffmpeg::MovieDecoder::Open(path, &decoder), ffmpeg::DecoderStatus::kOk);
  EXPECT_EQ(decoder->frame_count(), frames);
  std::vector<uint8_t> decoded(decoder->frame_size());
  for (int n : probes) {
    SCOPED_TRACE(n);
    ASSERT_EQ(decoder->DecodeFrame(n, decoded.data(), decoded.size()), ffmpeg::DecoderStatus::kOk);
    EXPECT_TRUE(test_movies::FlipRows(decoded.data(), kWidth, kHeight) == Frame(n));
  }
  decoder.reset();
  std::remove(path.c_str());
}

// 140 frames are about 1.08 GiB; 560 frames about 4.3 GiB.
INSTANTIATE_TEST_SUITE_P(Sizes, AviLargeFileTest, ::testing::Values(140, 560),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 140 ? std::string("Past1GiB") : std::string("Past4GiB");
                         });

}  // namespace
