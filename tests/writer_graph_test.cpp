// The writer's native methods called as the JVM calls them, on DSMovieOutputGraph objects of a
// real JVM: which fields each step of nativeInit leaves behind, what release empties, what
// nativePutPixels answers in every state, and the compressor's dialog steps. The graph, the
// capture graph builder, the multiplexer and the file writer are the real ones; compressors
// are fakes entered into the catalogue for the test. What the files hold is checked by the Java
// tests, against the ffmpeg tools.
//
// Every native call is bounded (a hang fails the test), so it runs on a thread of its own that
// attaches to the machine for the call; the objects it is given are global references.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "binding/native_methods.h"
#include "fixtures/bounded.h"
#include "fixtures/fake_compressor.h"
#include "fixtures/jvm_fixture.h"
#include "fixtures/test_movies.h"
#include "platform/com/hresult.h"
#include "writer/push_source.h"

namespace {

constexpr const char* kWriterClass = "dolvek/varnesk2/core/DSMovieOutputGraph";
constexpr const char* kHandleFields[] = {"_builder",         "_mux",          "_graph",      "_source",
                                         "_videoCompressor", "_mediaControl", "_rotRegister"};
constexpr int kBound = 20000;
constexpr jint kWidth = 8;
constexpr jint kHeight = 4;

class WriterGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = TestJniEnv();
    ASSERT_NE(nullptr, env_);
    jobject writer = NewJavaObject(env_, kWriterClass);
    ASSERT_NE(nullptr, writer);
    writer_ = env_->NewGlobalRef(writer);
    frame_ = IntArray(kWidth * kHeight);
  }
  void TearDown() override {
    if (writer_ != nullptr) Release();
    for (jobject ref : globals_) env_->DeleteGlobalRef(ref);
    if (writer_ != nullptr) env_->DeleteGlobalRef(writer_);
  }

  // A zeroed int[] that any thread may use, freed at the end of the test.
  jintArray IntArray(jsize length) {
    jintArray local = env_->NewIntArray(length);
    auto global = static_cast<jintArray>(env_->NewGlobalRef(local));
    env_->DeleteLocalRef(local);
    globals_.push_back(global);
    return global;
  }

  std::string Path(const std::string& name) { return test_movies::ScratchDir() + "/writer-graph-" + name + ".avi"; }

  HRESULT Init(const std::string& path, const char16_t* compressor = nullptr, jint width = kWidth,
               jint height = kHeight, jlong duration = 400000) {
    HRESULT hr = E_FAIL;
    RunOrDie("nativeInit", kBound, [&] {
      JvmThread attached;
      JNIEnv* env = attached.env();
      jstring jpath = env->NewStringUTF(path.c_str());
      jstring jname = nullptr;
      if (compressor != nullptr) {
        jname = env->NewString(reinterpret_cast<const jchar*>(compressor),
                               static_cast<jsize>(std::char_traits<char16_t>::length(compressor)));
      }
      hr = Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeInit(env, writer_, jpath, width, height, duration,
                                                                   JNI_FALSE, jname);
    });
    return hr;
  }
  void Release() {
    RunOrDie("nativeRelease", kBound, [&] {
      JvmThread attached;
      Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeRelease(attached.env(), writer_);
    });
  }
  HRESULT Put(jintArray pixels) {
    HRESULT hr = E_FAIL;
    RunOrDie("nativePutPixels", kBound, [&] {
      JvmThread attached;
      hr = Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativePutPixels(attached.env(), writer_, pixels);
    });
    return hr;
  }
  jlong Field(const char* name) { return ReadLongField(env_, writer_, name); }
  void ExpectEmpty(const char* when) {
    for (const char* name : kHandleFields) EXPECT_EQ(0, Field(name)) << name << " " << when;
  }
  void ExpectSetExactly(std::initializer_list<const char*> set) {
    for (const char* name : kHandleFields) {
      const bool wanted = std::find_if(set.begin(), set.end(), [&](const char* s) { return std::string(s) == name; }) !=
                          set.end();
      EXPECT_EQ(wanted, Field(name) != 0) << name;
    }
  }

  JNIEnv* env_ = nullptr;
  jobject writer_ = nullptr;
  jintArray frame_ = nullptr;
  std::vector<jobject> globals_;
};

TEST_F(WriterGraphTest, Release_OnAFreshObjectTwice_LeavesEveryFieldZeroAndPutRefuses) {
  Release();
  ExpectEmpty("after the first release");
  Release();
  ExpectEmpty("after the second release");
  EXPECT_EQ(Put(frame_), VFW_E_WRONG_STATE);
  EXPECT_EQ(Put(nullptr), VFW_E_WRONG_STATE);
}

TEST_F(WriterGraphTest, Init_InAMissingDirectory_FailsAtTheFileAndKeepsOnlyTheBuilder) {
  EXPECT_EQ(Init(test_movies::ScratchDir() + "/no-such-directory/out.avi"), HresultFromWin32(ERROR_PATH_NOT_FOUND));
  ExpectSetExactly({"_builder"});
  EXPECT_EQ(Put(frame_), VFW_E_WRONG_STATE);
  Release();
  ExpectEmpty("after release");
}

// Sizes the source refuses: the filter is deleted at once and the field never points at it.
TEST_F(WriterGraphTest, Init_PathWithEmbeddedNul_IsRefusedAndCreatesNothing) {
  // The part before the NUL is a name the writer could create; the whole name is not it.
  const std::string file = Path("embedded-nul");
  std::remove(file.c_str());
  std::vector<jchar> name(file.begin(), file.end());
  name.push_back(0);
  for (const char c : std::string(".txt")) name.push_back(static_cast<jchar>(c));
  jstring jpath = env_->NewString(name.data(), static_cast<jsize>(name.size()));
  const HRESULT hr =
      Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeInit(env_, writer_, jpath, kWidth, kHeight, 400000, JNI_FALSE,
                                                             nullptr);
  env_->DeleteLocalRef(jpath);
  EXPECT_EQ(hr, E_INVALIDARG);
  ExpectEmpty("after a refused name");
  struct stat info {};
  EXPECT_NE(::stat(file.c_str(), &info), 0) << "no file was created under the name before the NUL";
}

TEST_F(WriterGraphTest, Init_WithSizesTheSourceRefuses_StopsBeforeTheSource) {
  struct Case {
    jint width, height;
    jlong duration;
    HRESULT expected;
  } cases[] = {
      {0, 4, 400000, E_INVALIDARG},
      {8, -4, 400000, E_INVALIDARG},
      {8, 4, 0, E_INVALIDARG},
      {65536, 32768, 400000, HresultFromWin32(ERROR_ARITHMETIC_OVERFLOW)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Init(Path("refused-size"), nullptr, c.width, c.height, c.duration), c.expected)
        << c.width << "x" << c.height << " at " << c.duration;
    ExpectSetExactly({"_builder", "_mux", "_graph"});
    EXPECT_EQ(Put(frame_), VFW_E_WRONG_STATE);
    Release();
    ExpectEmpty("after release");
  }
}

TEST_F(WriterGraphTest, Init_FailingAtRenderStream_KeepsTheCompressorAndReleasesEverything) {
  FakeCompressorOptions refusing;
  refusing.refuseInput = true;
  FakeCompressor fake(u"Writer graph test: refuses frames", refusing);
  EXPECT_LT(Init(Path("render-fails"), u"Writer graph test: refuses frames"), 0);
  ExpectSetExactly({"_builder", "_mux", "_graph", "_source", "_videoCompressor"});

  // A source that never ran: nothing takes a frame, and nothing waits for one.
  EXPECT_EQ(Put(frame_), kStreamNotRunning);
  EXPECT_EQ(Put(nullptr), S_OK);
  Release();
  ExpectEmpty("after release");
  EXPECT_EQ(fake.Alive(), 0) << "the compressor's reference was given back";
  Release();
  ExpectEmpty("after a second release");
}

TEST_F(WriterGraphTest, Ready_PutTakesFramesRefusesWrongArraysAndEndsTheStream) {
  ASSERT_GE(Init(Path("ready")), 0);
  ExpectSetExactly({"_builder", "_mux", "_graph", "_source", "_mediaControl", "_rotRegister"});

  EXPECT_EQ(Put(frame_), S_OK);
  jintArray shortArray = IntArray(kWidth * kHeight - 1);
  jintArray longArray = IntArray(kWidth * kHeight + 1);
  EXPECT_EQ(Put(shortArray), E_INVALIDARG);
  EXPECT_EQ(Put(longArray), E_INVALIDARG);
  EXPECT_EQ(Put(frame_), S_OK) << "a wrong array leaves the stream usable";

  EXPECT_EQ(Put(nullptr), S_OK) << "the file was finished";
  EXPECT_EQ(Put(frame_), kStreamNotRunning) << "after end of stream";
  EXPECT_EQ(Put(nullptr), S_OK) << "a second end of stream answers at once";

  Release();
  ExpectEmpty("after release");
  EXPECT_EQ(Put(frame_), VFW_E_WRONG_STATE);
  Release();
  ExpectEmpty("after a second release");
}

TEST_F(WriterGraphTest, Release_RightAfterInit_StopsWithoutAFrame) {
  ASSERT_GE(Init(Path("no-frames")), 0);
  Release();
  ExpectEmpty("after release");
}

// The dialog steps: QueryConfig, then Config only when QueryConfig answered S_OK, and whatever
// Config answers (a cancel) changes nothing: the frames still go through the compressor.
TEST_F(WriterGraphTest, Init_WithACompressor_ShowsItsDialogOnlyWhenItSaysItHasOne) {
  struct Case {
    const char16_t* name;
    bool dialogs;
    HRESULT queryConfig;
    HRESULT config;
    long expectedQueries;
    long expectedConfigs;
  } cases[] = {
      {u"Writer graph test: no dialogs", false, S_OK, S_OK, 0, 0},
      {u"Writer graph test: dialog accepted", true, S_OK, S_OK, 1, 1},
      {u"Writer graph test: dialog cancelled", true, S_OK, E_ABORT, 1, 1},
      {u"Writer graph test: no config dialog", true, S_FALSE, S_OK, 1, 0},
      {u"Writer graph test: query fails", true, E_NOTIMPL, S_OK, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string label(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    FakeCompressorOptions options;
    options.dialogs = c.dialogs;
    options.queryConfigAnswer = c.queryConfig;
    options.configAnswer = c.config;
    FakeCompressor fake(c.name, options);
    ASSERT_GE(Init(Path("dialog"), c.name), 0) << label;
    EXPECT_NE(0, Field("_videoCompressor")) << label;
    EXPECT_EQ(fake.QueryConfigCalls(), c.expectedQueries) << label;
    EXPECT_EQ(fake.ConfigCalls(), c.expectedConfigs) << label;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Put(frame_), S_OK) << label;
    Release();
    ExpectEmpty(label.c_str());
    EXPECT_EQ(fake.Transforms(), 3) << label << ": every frame passed the compressor before release returned";
    EXPECT_EQ(fake.Alive(), 0) << label;
  }
}

TEST_F(WriterGraphTest, Init_WithAnUnlistedName_WritesWithoutACompressor) {
  for (const char16_t* name : {u"", u"no such compressor", u"h.264"}) {
    ASSERT_GE(Init(Path("unlisted"), name), 0);
    EXPECT_EQ(0, Field("_videoCompressor"));
    EXPECT_EQ(Put(frame_), S_OK);
    Release();
    ExpectEmpty("after release");
  }
}

}  // namespace
