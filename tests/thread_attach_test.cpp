// The thread-attach guard, seen from Java threads that the library was never told about: the
// first native call joins the thread to a single-threaded apartment, and the thread leaves it
// when it ends. Threads that had their attach notification are left alone.
#include <gtest/gtest.h>

#include "binding/library_entry.h"
#include "binding/native_methods.h"
#include "fixtures/fresh_thread.h"
#include "fixtures/jvm_fixture.h"
#include "platform/com/apartments.h"
#include "platform/com/hresult.h"

namespace {

enum class Model { None, Sta, Mta };

Model CurrentModel() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (CoGetApartmentType(&type, &qualifier) != S_OK) return Model::None;
  return type == APTTYPE_STA ? Model::Sta : Model::Mta;
}

// Calls a native method of a fresh DSSampleGrabber on a Java thread, after prepare has run on it.
// Reports the thread's apartment before the call, after it, and after the thread ended.
struct Observed {
  Model before = Model::None;
  Model after = Model::None;
  Model atExit = Model::None;
};

Observed EnterNativeMethodOnNewJavaThread(void (*prepare)()) {
  Observed seen;
  RunOnFreshThread(
      [&] {
        prepare();
        JvmThread java;
        ASSERT_NE(java.env(), nullptr);
        jobject reader = NewJavaObject(java.env(), "dolvek/varnesk2/filters/DSSampleGrabber");
        seen.before = CurrentModel();
        Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(java.env(), reader);
        seen.after = CurrentModel();
        java.env()->DeleteLocalRef(reader);
      },
      [&] { seen.atExit = CurrentModel(); });
  return seen;
}

TEST(ThreadAttach, UnknownThread_JoinsAnStaOnFirstEntryAndLeavesAtExit) {
  const Observed seen = EnterNativeMethodOnNewJavaThread([] {});
  EXPECT_EQ(seen.before, Model::None);
  EXPECT_EQ(seen.after, Model::Sta);
  EXPECT_EQ(seen.atExit, Model::None);
}

TEST(ThreadAttach, UnknownThreadInMta_StaysThereAndKeepsItsOwnJoin) {
  const Observed seen = EnterNativeMethodOnNewJavaThread([] { CoInitializeEx(nullptr, COINIT_MULTITHREADED); });
  EXPECT_EQ(seen.after, Model::Mta);
  EXPECT_EQ(seen.atExit, Model::Mta);
}

TEST(ThreadAttach, ThreadAlreadyNotified_IsNotJoinedTwice) {
  // As for a platform thread: the attach came at its start, its detach comes from the platform.
  Observed seen = EnterNativeMethodOnNewJavaThread([] { DllMain(nullptr, DLL_THREAD_ATTACH, nullptr); });
  EXPECT_EQ(seen.before, Model::Sta);
  EXPECT_EQ(seen.after, Model::Sta);
  EXPECT_EQ(seen.atExit, Model::Sta);  // the guard owes this thread no detach

  RunOnFreshThread([] {
    DllMain(nullptr, DLL_THREAD_ATTACH, nullptr);
    JvmThread java;
    jobject reader = NewJavaObject(java.env(), "dolvek/varnesk2/filters/DSSampleGrabber");
    Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(java.env(), reader);
    DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
    EXPECT_EQ(CurrentModel(), Model::None) << "one detach undoes the one join";
  });
}

TEST(ThreadAttach, ReleaseAndCompressorNames_EnterThroughTheGuard) {
  using Call = void (*)(JNIEnv*);
  const Call calls[] = {
      [](JNIEnv* env) {
        jobject o = NewJavaObject(env, "dolvek/varnesk2/filters/DSSampleGrabber");
        Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(env, o);
      },
      [](JNIEnv* env) {
        jobject o = NewJavaObject(env, "dolvek/varnesk2/core/DSMovieOutputGraph");
        Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeRelease(env, o);
      },
      [](JNIEnv* env) {
        jclass writer = env->FindClass("dolvek/varnesk2/core/DSMovieOutputGraph");
        jclass arrayList = env->FindClass("java/util/ArrayList");
        jobject list = env->NewObject(arrayList, env->GetMethodID(arrayList, "<init>", "()V"));
        Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeGetVideoCompressorNames(env, writer, list);
      },
  };
  for (Call call : calls) {
    Model after = Model::None;
    RunOnFreshThread([&] {
      JvmThread java;
      ASSERT_NE(java.env(), nullptr);
      call(java.env());
      after = CurrentModel();
    });
    EXPECT_EQ(after, Model::Sta);
  }
}

}  // namespace
