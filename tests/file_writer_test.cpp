// The file writer fed byte runs by a hand-driven source, in a stand-in graph that records
// events: paths it refuses at once and why, runs written at their offsets in any order and in
// any state, a new stream writing the file afresh, completion only while running, and a full
// device whose failure comes back on every later sample without a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/avi_files.h"
#include "fixtures/bounded.h"
#include "fixtures/fake_event_graph.h"
#include "fixtures/manual_source.h"
#include "fixtures/test_movies.h"
#include "graph/pin_lookup.h"
#include "platform/com/apartments.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/media/capture_interfaces.h"
#include "platform/media/media_guids.h"

namespace {

constexpr LONG kRunBytes = 64;

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

CMediaType StreamType() {
  CMediaType type(&MEDIATYPE_Stream);
  type.SetSubtype(&MEDIASUBTYPE_Avi);
  type.SetFormatType(&FORMAT_None);
  return type;
}

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    source_ = new CManualSource(StreamType(), kRunBytes);
    sourceRef_ = ComPtr<IBaseFilter>(source_);
    ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC, IID_IBaseFilter, writer_.put_void()), S_OK);
    ASSERT_EQ(writer_->QueryInterface(IID_IFileSinkFilter, sink_.put_void()), S_OK);
    ASSERT_EQ(writer_->JoinFilterGraph(&graph_, u"File Writer"), S_OK);
    in_ = ComPtr<IPin>::Adopt(FindPinByDirection(writer_.get(), PINDIR_INPUT));
    ASSERT_TRUE(in_);
  }

  void TearDown() override {
    source_->Stop();
    writer_->Stop();
    source_->Pin()->Disconnect();
    in_->Disconnect();
    writer_->JoinFilterGraph(nullptr, nullptr);
    in_.reset();
    sink_.reset();
    writer_.reset();
    sourceRef_.reset();
    CoUninitialize();
  }

  void Connect() { ASSERT_EQ(source_->Pin()->Connect(in_.get(), nullptr), S_OK); }
  HRESULT Run() {
    const HRESULT hr = writer_->Run(0);
    source_->Run(0);
    return hr;
  }
  HRESULT Put(const std::string& bytes, REFERENCE_TIME offset) {
    return source_->Push(bytes.data(), static_cast<LONG>(bytes.size()), offset);
  }

  FakeEventGraph graph_;
  CManualSource* source_ = nullptr;
  ComPtr<IBaseFilter> sourceRef_;
  ComPtr<IBaseFilter> writer_;
  ComPtr<IFileSinkFilter> sink_;
  ComPtr<IPin> in_;
};

TEST_F(FileWriterTest, SetFileName_RefusesAPathItCannotWriteAtOnce) {
  const std::string dir = avi_files::ScratchPath("dir");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string plainFile = dir + "/plain";
  ASSERT_TRUE(test_movies::WriteFile(plainFile, "x"));
  struct Case {
    std::string path;
    HRESULT expected;
  };
  // A pipe with no reader: opening it for writing would wait for one.
  const std::string pipe = dir + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  std::vector<Case> cases = {
      {dir + "/missing/out.avi", HresultFromWin32(ERROR_PATH_NOT_FOUND)},
      {pipe, E_FAIL},
      {plainFile + "/out.avi", HresultFromWin32(ERROR_PATH_NOT_FOUND)},
      {dir, HresultFromWin32(ERROR_INVALID_NAME)},
      {"", E_INVALIDARG},
  };
  // Permissions bind everyone but the superuser, whom a read-only kernel file still refuses.
  if (::geteuid() != 0) {
    const std::string locked = dir + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    cases.push_back({locked + "/out.avi", E_ACCESSDENIED});
  } else if (Exists("/sys/kernel/notes")) {
    cases.push_back({"/sys/kernel/notes", E_ACCESSDENIED});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RunOrDie("SetFileName", 20000, [&] { EXPECT_EQ(sink_->SetFileName(Utf16(c.path).c_str(), nullptr), c.expected); });
    LPOLESTR name = nullptr;
    EXPECT_EQ(sink_->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(name, nullptr);
  }
  // A missing directory is never made.
  EXPECT_FALSE(Exists(dir + "/missing"));
  EXPECT_EQ(sink_->SetFileName(nullptr, nullptr), E_POINTER);
}

TEST_F(FileWriterTest, SetFileName_CreatesOrEmptiesTheFileAndGetCurFileNamesIt) {
  // A name beyond ASCII, with a character outside the basic plane (a surrogate pair).
  const std::u16string leaf = u"w\u00e9\u20ac\U0001F600.avi";
  const std::string utf8Leaf = "w\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80.avi";
  const std::string dir = test_movies::ScratchDir();
  ASSERT_TRUE(test_movies::WriteFile(dir + "/" + utf8Leaf, "old contents"));
  const std::u16string name = Utf16(dir + "/") + leaf;
  ASSERT_EQ(sink_->SetFileName(name.c_str(), nullptr), S_OK);
  EXPECT_TRUE(Exists(dir + "/" + utf8Leaf));
  EXPECT_EQ(test_movies::ReadFileBytes(dir + "/" + utf8Leaf), "");

  LPOLESTR current = nullptr;
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(sink_->GetCurFile(&current, &type), S_OK);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(std::u16string(current), name);
  EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
  CoTaskMemFree(current);
  FreeMediaType(type);
}

TEST_F(FileWriterTest, Receive_WritesEachRunAtItsOffsetInAnyOrderAndState) {
  const std::string path = avi_files::ScratchPath("runs.bin");
  ASSERT_EQ(sink_->SetFileName(Utf16(path).c_str(), nullptr), S_OK);
  Connect();
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(Put("world", 6), S_OK);
  EXPECT_EQ(Put("hello ", 0), S_OK);
  EXPECT_EQ(Put("W", 6), S_OK);  // over what was there
  // The writer stops before the filter that feeds it (a graph stopped from paused): its last
  // bytes still go in.
  ASSERT_EQ(writer_->Stop(), S_OK);
  EXPECT_EQ(Put("!", 11), S_OK);
  EXPECT_EQ(test_movies::ReadFileBytes(path), "hello World!");
}

TEST_F(FileWriterTest, Pause_BeginsTheFileAfresh) {
  const std::string path = avi_files::ScratchPath("again.bin");
  ASSERT_EQ(sink_->SetFileName(Utf16(path).c_str(), nullptr), S_OK);
  Connect();
  ASSERT_EQ(Run(), S_OK);
  ASSERT_EQ(Put("a longer first stream", 0), S_OK);
  source_->Stop();
  writer_->Stop();
  ASSERT_EQ(Run(), S_OK);
  ASSERT_EQ(Put("second", 0), S_OK);
  EXPECT_EQ(test_movies::ReadFileBytes(path), "second");
}

TEST_F(FileWriterTest, Pause_WithoutAFileFails) {
  Connect();
  EXPECT_EQ(writer_->Pause(), E_UNEXPECTED);
}

TEST_F(FileWriterTest, EndOfStream_CompletesOncePerStreamOnlyWhileRunning) {
  ASSERT_EQ(sink_->SetFileName(Utf16(avi_files::ScratchPath("eos.bin")).c_str(), nullptr), S_OK);
  Connect();
  ASSERT_EQ(writer_->Pause(), S_OK);
  source_->Pause();
  EXPECT_EQ(source_->EndOfStream(), S_OK);
  EXPECT_EQ(graph_.Count(EC_COMPLETE), 0);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(graph_.Count(EC_COMPLETE), 1);
  EXPECT_EQ(source_->EndOfStream(), S_OK);
  EXPECT_EQ(graph_.Count(EC_COMPLETE), 1);

  // Stop forgets it; the next stream completes again.
  source_->Stop();
  writer_->Stop();
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(source_->EndOfStream(), S_OK);
  EXPECT_EQ(graph_.Count(EC_COMPLETE), 2);
}

TEST_F(FileWriterTest, FullDevice_FailsWithDiskFullOnEveryLaterSampleWithoutHanging) {
  ASSERT_EQ(sink_->SetFileName(u"/dev/full", nullptr), S_OK);
  Connect();
  ASSERT_EQ(Run(), S_OK);
  RunOrDie("writing to /dev/full", 20000, [&] {
    EXPECT_EQ(Put("abc", 0), HresultFromWin32(ERROR_DISK_FULL));
    // Later samples, even ones that would fit, get the same answer, and so does the end.
    EXPECT_EQ(Put("d", 3), HresultFromWin32(ERROR_DISK_FULL));
    EXPECT_EQ(source_->EndOfStream(), HresultFromWin32(ERROR_DISK_FULL));
  });
}

TEST_F(FileWriterTest, Receive_RefusesASampleWithoutAnOffset) {
  ASSERT_EQ(sink_->SetFileName(Utf16(avi_files::ScratchPath("untimed.bin")).c_str(), nullptr), S_OK);
  Connect();
  ASSERT_EQ(Run(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(source_->Pin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
  sample->SetActualDataLength(1);
  EXPECT_EQ(source_->Pin()->Deliver(sample), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME start = -5;
  REFERENCE_TIME stop = -4;
  sample->SetTime(&start, &stop);
  EXPECT_EQ(source_->Pin()->Deliver(sample), E_INVALIDARG);
  sample->Release();
}

}  // namespace
