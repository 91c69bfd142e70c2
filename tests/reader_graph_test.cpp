// The reader's three native methods called as the JVM calls them, on DSSampleGrabber objects of
// a real JVM: which fields each step leaves behind, what release empties, and how the grab
// treats its buffer. Movies come from the test-movie fixture; the graph, the stock filters and
// the file source are the real ones.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "binding/native_methods.h"
#include "fixtures/bounded.h"
#include "fixtures/jvm_fixture.h"
#include "fixtures/test_movies.h"
#include "platform/com/hresult.h"
#include "platform/media/interfaces.h"
#include "reader/reader_status.h"

namespace {

// Descriptors this process holds open on the file at path.
int OpenDescriptorsOn(const std::string& path) {
  char wanted[PATH_MAX];
  if (realpath(path.c_str(), wanted) == nullptr) return -1;
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (const dirent* entry = readdir(fds)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length <= 0) continue;
    target[length] = 0;
    if (std::string(target) == wanted) ++count;
  }
  closedir(fds);
  return count;
}

// The frame number drawn into a grabbed frame (top row first, as the grab writes it).
int FrameIn(JNIEnv* env, jintArray pixels, int width, int height) {
  std::vector<jint> frame(static_cast<size_t>(width) * height);
  env->GetIntArrayRegion(pixels, 0, static_cast<jsize>(frame.size()), frame.data());
  return test_movies::FrameNumberOf(reinterpret_cast<const uint8_t*>(frame.data()), width, height);
}

constexpr const char* kReaderClass = "dolvek/varnesk2/filters/DSSampleGrabber";
// The fields that stand for something owned and must be zero after a release. Plain values such as
// _width, _frameCount and _duration are left out, since they keep their contents.
constexpr const char* kHandleFields[] = {"_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter",
                                         "_transARGB32",  "_nullRenderer",  "_mediaControl",  "_mediaSeeking",
                                         "_mediaEvent",   "_mediaType",     "_rotRegister",   "_buffer"};

class ReaderGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = TestJniEnv();
    ASSERT_NE(nullptr, env_);
    reader_ = NewJavaObject(env_, kReaderClass);
    // A fatal failure in SetUp keeps the test body from running with a null reader.
    ASSERT_NE(nullptr, reader_);
  }
  void TearDown() override {
    // Runs even when the test has already released the reader, so it relies on a repeated release
    // being harmless.
    if (reader_ != nullptr) Release();
  }

  HRESULT Init(const std::string& path, bool keepAlpha = false) {
    jstring jpath = env_->NewStringUTF(path.c_str());
    const HRESULT hr = Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(env_, reader_, jpath, keepAlpha);
    env_->DeleteLocalRef(jpath);
    return hr;
  }
  void Release() { Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(env_, reader_); }
  HRESULT Grab(jint frame, jintArray pixels) {
    return Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels(env_, reader_, frame, pixels);
  }
  jlong Field(const char* name) { return ReadLongField(env_, reader_, name); }

  // An unavailable movie is reported with the fixture's error text, but the helper still returns
  // the empty path, because a fatal assertion cannot be used in a function that returns a value.
  // The test's own check on Init then stops it.
  std::string Movie(const char* kind) {
    std::string error;
    const std::string path = test_movies::MoviePath(test_movies::Kind(kind), &error);
    EXPECT_FALSE(path.empty()) << error;
    return path;
  }

  void ExpectEmpty(const char* when) {
    for (const char* name : kHandleFields) EXPECT_EQ(0, Field(name)) << name << " " << when;
  }

  JNIEnv* env_ = nullptr;
  jobject reader_ = nullptr;
};

// No init has run here, so release has to treat zero fields as nothing to free.
TEST_F(ReaderGraphTest, Release_OnAFreshObjectTwice_LeavesEveryHandleFieldZero) {
  Release();
  ExpectEmpty("after the first release");
  Release();
  ExpectEmpty("after the second release");
}

TEST_F(ReaderGraphTest, Init_OnAMissingFile_KeepsTheFirstThreeObjectsForRelease) {
  const HRESULT hr = Init(test_movies::ScratchDir() + "/no-such-movie.mp4");
  // Failure codes have the top bit set and are therefore negative as an HRESULT. The exact code is
  // left open.
  EXPECT_LT(hr, 0);
  EXPECT_NE(0, Field("_graphBuilder"));
  EXPECT_NE(0, Field("_grabberFilter"));
  EXPECT_NE(0, Field("_sampleGrabber"));
  for (const char* name : {"_sourceFilter", "_transARGB32", "_nullRenderer", "_mediaControl", "_mediaType"}) {
    EXPECT_EQ(0, Field(name)) << name;
  }
  // The array is a real one, so the refusal below cannot be put down to a missing array.
  jintArray pixels = env_->NewIntArray(16);
  EXPECT_EQ(kReaderNotReady, Grab(0, pixels)) << "a partial object refuses to grab";
  Release();
  ExpectEmpty("after releasing a partial object");
  Release();
  ExpectEmpty("after a second release");
}

TEST_F(ReaderGraphTest, Init_OnAMovie_FillsEveryField_AndTheValuesOutliveRelease) {
  const test_movies::MovieKind& kind = test_movies::Kind("h264_bframes");
  ASSERT_EQ(S_OK, Init(Movie("h264_bframes")));
  for (const char* name : kHandleFields) {
    // _buffer is checked separately below because it must still be zero, and _rotRegister is not
    // checked in this test.
    if (std::string(name) == "_buffer" || std::string(name) == "_rotRegister") continue;
    EXPECT_NE(0, Field(name)) << name;
  }
  EXPECT_EQ(0, Field("_buffer")) << "no frame buffer before the first grab";
  EXPECT_EQ(kind.width, ReadIntField(env_, reader_, "_width"));
  EXPECT_EQ(kind.height, ReadIntField(env_, reader_, "_height")) << "bottom-up frames: positive height";
  EXPECT_EQ(kind.frames, Field("_frameCount"));
  EXPECT_GT(Field("_duration"), 0);
  // Saved before the release so that the value can be compared afterwards.
  const jlong duration = Field("_duration");

  Release();
  ExpectEmpty("after release");
  EXPECT_EQ(kind.width, ReadIntField(env_, reader_, "_width"));
  EXPECT_EQ(kind.frames, Field("_frameCount"));
  EXPECT_EQ(duration, Field("_duration"));
}

TEST_F(ReaderGraphTest, Grab_AllocatesTheFrameBufferOnce_AndAgainAfterANewInit) {
  const test_movies::MovieKind& kind = test_movies::Kind("mjpeg_avi");
  const std::string path = Movie("mjpeg_avi");
  ASSERT_EQ(S_OK, Init(path));
  // One int for each pixel, which is the smallest array the grab accepts.
  jintArray pixels = env_->NewIntArray(kind.width * kind.height);

  ASSERT_EQ(S_OK, Grab(3, pixels));
  const jlong buffer = Field("_buffer");
  EXPECT_NE(0, buffer);
  // A different frame number makes sure that the second grab has to deliver new pixels through the
  // same buffer.
  ASSERT_EQ(S_OK, Grab(7, pixels));
  EXPECT_EQ(buffer, Field("_buffer")) << "later grabs reuse the first buffer";

  std::vector<jint> frame(static_cast<size_t>(kind.width * kind.height));
  env_->GetIntArrayRegion(pixels, 0, static_cast<jsize>(frame.size()), frame.data());
  // Each int is read as four bytes of a pixel. Getting 7 and not 3 shows that the reused buffer
  // was filled again and copied out.
  EXPECT_EQ(7, test_movies::FrameNumberOf(reinterpret_cast<const uint8_t*>(frame.data()), kind.width, kind.height))
      << "rows top row first";

  Release();
  EXPECT_EQ(0, Field("_buffer"));
  // The same Java object can be built again after a release; the zero checked next shows that the
  // old buffer address did not survive.
  ASSERT_EQ(S_OK, Init(path));
  EXPECT_EQ(0, Field("_buffer")) << "a new graph starts without a buffer";
  ASSERT_EQ(S_OK, Grab(0, pixels));
  EXPECT_NE(0, Field("_buffer"));
}

TEST_F(ReaderGraphTest, Grab_FailingSteps_LeaveTheArrayAsItWas) {
  const test_movies::MovieKind& kind = test_movies::Kind("mjpeg_avi");
  ASSERT_EQ(S_OK, Init(Movie("mjpeg_avi")));
  const jsize size = kind.width * kind.height;
  // A recognizable fill value, so that any pixel written by a failing grab shows up in the
  // comparison below.
  std::vector<jint> marks(static_cast<size_t>(size), 0x5A5A5A5A);
  jintArray pixels = env_->NewIntArray(size);
  env_->SetIntArrayRegion(pixels, 0, size, marks.data());

  EXPECT_EQ(kNoPixelArray, Grab(0, nullptr));
  // One element short, the closest size that must be refused.
  jintArray shortArray = env_->NewIntArray(size - 1);
  EXPECT_EQ(kPixelArrayTooShort, Grab(0, shortArray));
  // Frames count from 0, so kind.frames is the first number past the end; a movie of 50 frames
  // ends at 49. These calls pass the full-size array, and so they are the ones that could have
  // overwritten the marks.
  for (jint outside : {-1, kind.frames, kind.frames + 100}) {
    EXPECT_LT(Grab(outside, pixels), 0) << "frame " << outside;
  }
  std::vector<jint> after(static_cast<size_t>(size));
  env_->GetIntArrayRegion(pixels, 0, size, after.data());
  EXPECT_EQ(marks, after);
  // Earlier refusals must not leave the graph in a state that blocks a valid grab.
  EXPECT_EQ(S_OK, Grab(0, pixels)) << "the reader still works";
}

TEST_F(ReaderGraphTest, Init_PathWithEmbeddedNul_IsRefusedAndOpensNothing) {
  // The part before the NUL names a real movie; the whole name does not.
  const std::string movie = Movie("mjpeg_avi");
  const int descriptors = OpenDescriptorsOn(movie);
  std::vector<jchar> name(movie.begin(), movie.end());
  name.push_back(0);
  for (const char c : std::string(".txt")) name.push_back(static_cast<jchar>(c));
  jstring jpath = env_->NewString(name.data(), static_cast<jsize>(name.size()));
  const HRESULT hr = Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(env_, reader_, jpath, JNI_FALSE);
  env_->DeleteLocalRef(jpath);
  EXPECT_EQ(E_INVALIDARG, hr);
  ExpectEmpty("after a refused name");
  EXPECT_EQ(descriptors, OpenDescriptorsOn(movie)) << "the movie was not opened";
}

TEST_F(ReaderGraphTest, Init_AgainWithoutRelease_ReleasesTheFirstGraphAndItsFile) {
  const test_movies::MovieKind& kind = test_movies::Kind("mjpeg_avi");
  const std::string path = Movie("mjpeg_avi");
  ASSERT_EQ(S_OK, Init(path));
  jintArray pixels = env_->NewIntArray(kind.width * kind.height);
  ASSERT_EQ(S_OK, Grab(2, pixels));
  const int descriptors = OpenDescriptorsOn(path);
  ASSERT_GT(descriptors, 0);
  // A reference of the test's own keeps the first graph's object alive to count what is left.
  auto* first = reinterpret_cast<IUnknown*>(static_cast<intptr_t>(Field("_graphBuilder")));
  first->AddRef();

  for (int again = 0; again < 3; ++again) ASSERT_EQ(S_OK, Init(path)) << again;
  EXPECT_NE(reinterpret_cast<jlong>(first), Field("_graphBuilder"));
  EXPECT_EQ(0u, first->Release()) << "the fields' references to the first graph were released";
  EXPECT_EQ(descriptors, OpenDescriptorsOn(path)) << "one graph's files open, not four";
  EXPECT_EQ(0, Field("_buffer")) << "the first graph's buffer went with it";
  ASSERT_EQ(S_OK, Grab(5, pixels));
  EXPECT_EQ(5, FrameIn(env_, pixels, kind.width, kind.height));
}

// Two threads grab from one object at once, each its own frames: the calls take turns, so every
// answer is the frame asked for.
TEST_F(ReaderGraphTest, Grab_OnTwoThreadsAtOnce_EachGetsTheFrameItAskedFor) {
  const test_movies::MovieKind& kind = test_movies::Kind("mjpeg_avi");
  ASSERT_EQ(S_OK, Init(Movie("mjpeg_avi")));
  jobject shared = env_->NewGlobalRef(reader_);
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  auto grabs = [&](int first) {
    JvmThread java;
    JNIEnv* env = java.env();
    jintArray pixels = env->NewIntArray(kind.width * kind.height);
    for (int round = 0; round < 3; ++round) {
      for (int frame = first; frame < kind.frames; frame += 2) {
        if (Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels(env, shared, frame, pixels) != S_OK)
          ++failed;
        else if (FrameIn(env, pixels, kind.width, kind.height) != frame)
          ++wrong;
      }
    }
    env->DeleteLocalRef(pixels);
  };
  RunOrDie("two overlapping grabbers", 120000, [&] {
    std::thread even(grabs, 0);
    std::thread odd(grabs, 1);
    even.join();
    odd.join();
  });
  env_->DeleteGlobalRef(shared);
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(0, wrong.load());
}

// A release on one thread while another grabs: each grab either gives its frame or, once the
// release has run, answers that the object is not ready; nothing crashes and the fields end empty.
TEST_F(ReaderGraphTest, Release_WhileAnotherThreadGrabs_TakesItsTurn) {
  const test_movies::MovieKind& kind = test_movies::Kind("mjpeg_avi");
  ASSERT_EQ(S_OK, Init(Movie("mjpeg_avi")));
  jobject shared = env_->NewGlobalRef(reader_);
  std::atomic<bool> grabbing{false};
  std::atomic<int> wrong{0};
  std::atomic<int> unexpected{0};
  RunOrDie("a release during grabs", 120000, [&] {
    std::thread grabber([&] {
      JvmThread java;
      JNIEnv* env = java.env();
      jintArray pixels = env->NewIntArray(kind.width * kind.height);
      bool released = false;
      for (int i = 0; i < 400 && !released; ++i) {
        const int frame = (i * 7) % kind.frames;
        const HRESULT hr = Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels(env, shared, frame, pixels);
        grabbing = true;
        if (hr == kReaderNotReady) {
          released = true;
        } else if (hr != S_OK) {
          ++unexpected;
        } else if (FrameIn(env, pixels, kind.width, kind.height) != frame) {
          ++wrong;
        }
      }
      env->DeleteLocalRef(pixels);
    });
    std::thread releaser([&] {
      JvmThread java;
      while (!grabbing) std::this_thread::yield();
      Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(java.env(), shared);
    });
    releaser.join();
    grabber.join();
  });
  env_->DeleteGlobalRef(shared);
  EXPECT_EQ(0, unexpected.load());
  EXPECT_EQ(0, wrong.load());
  ExpectEmpty("after the release");
}

}  // namespace
