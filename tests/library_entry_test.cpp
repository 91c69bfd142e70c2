// The library's entry function per reason: which apartment the calling thread ends up in, what
// the entry answers, and that a detach leaves only joins the entry made itself. Every case runs
// on a fresh thread.
#include <gtest/gtest.h>

#include "binding/library_entry.h"
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "fixtures/fresh_thread.h"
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

void Join(Model model) {
  if (model == Model::None) return;
  const DWORD flags = model == Model::Sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  ASSERT_EQ(CoInitializeEx(nullptr, flags), S_OK);
}

// Restores a good load status after a case that refused a load.
void AcceptAProcessAttach() {
  RunOnFreshThread([] {
    EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
  });
  ASSERT_EQ(LibraryLoadStatus(), S_OK);
}

struct EntryCase {
  const char* name;
  Model before;          // joined by the thread's own code before the entry is called
  DWORD reason;
  BOOL answer;
  Model after;           // after the call
  Model afterDetach;     // after a further detach of the same kind (thread or process)
};

class DllMainByReason : public ::testing::TestWithParam<EntryCase> {
 protected:
  void TearDown() override { AcceptAProcessAttach(); }
};

TEST_P(DllMainByReason, JoinsAndLeavesOnlyWhatItJoined) {
  const EntryCase& c = GetParam();
  RunOnFreshThread([&] {
    Join(c.before);
    EXPECT_EQ(DllMain(nullptr, c.reason, nullptr), c.answer);
    EXPECT_EQ(CurrentModel(), c.after);
    const DWORD detach = c.reason == DLL_PROCESS_ATTACH ? DLL_PROCESS_DETACH : DLL_THREAD_DETACH;
    EXPECT_EQ(DllMain(nullptr, detach, nullptr), TRUE);
    EXPECT_EQ(CurrentModel(), c.afterDetach);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DllMainByReason,
    ::testing::Values(
        EntryCase{"ProcessAttach", Model::None, DLL_PROCESS_ATTACH, TRUE, Model::Sta, Model::None},
        EntryCase{"ProcessAttachInSta", Model::Sta, DLL_PROCESS_ATTACH, TRUE, Model::Sta, Model::Sta},
        EntryCase{"ProcessAttachInMtaRefused", Model::Mta, DLL_PROCESS_ATTACH, FALSE, Model::Mta, Model::Mta},
        EntryCase{"ThreadAttach", Model::None, DLL_THREAD_ATTACH, TRUE, Model::Sta, Model::None},
        EntryCase{"ThreadAttachInSta", Model::Sta, DLL_THREAD_ATTACH, TRUE, Model::Sta, Model::Sta},
        EntryCase{"ThreadAttachInMta", Model::Mta, DLL_THREAD_ATTACH, TRUE, Model::Mta, Model::Mta},
        EntryCase{"DetachOfThreadNeverJoined", Model::Sta, DLL_THREAD_DETACH, TRUE, Model::Sta, Model::Sta},
        EntryCase{"UnknownReason", Model::None, 7, TRUE, Model::None, Model::None}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

TEST(LibraryEntry, RefusedLoad_IsAnsweredByEveryNativeMethod) {
  RunOnFreshThread([] {
    Join(Model::Mta);
    ASSERT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), FALSE);
    EXPECT_EQ(LibraryLoadStatus(), RPC_E_CHANGED_MODE);
    EXPECT_EQ(EnterNativeMethod(), RPC_E_CHANGED_MODE);
    // The methods give up before they touch their arguments.
    EXPECT_EQ(Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(nullptr, nullptr, nullptr, JNI_FALSE),
              RPC_E_CHANGED_MODE);
    EXPECT_EQ(Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels(nullptr, nullptr, 0, nullptr),
              RPC_E_CHANGED_MODE);
    EXPECT_EQ(Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeInit(nullptr, nullptr, nullptr, 1, 1, 1, JNI_FALSE,
                                                                      nullptr),
              RPC_E_CHANGED_MODE);
    EXPECT_EQ(Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativePutPixels(nullptr, nullptr, nullptr),
              RPC_E_CHANGED_MODE);
    Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(nullptr, nullptr);
    Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeRelease(nullptr, nullptr);
    Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeGetVideoCompressorNames(nullptr, nullptr, nullptr);
    // The start-up code follows a refused load with a process detach; it leaves nothing.
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(CurrentModel(), Model::Mta);
  });
  AcceptAProcessAttach();
}

TEST(LibraryEntry, AttachNotification_IsKeptPerThreadUntilThreadDetach) {
  RunOnFreshThread([] {
    EXPECT_FALSE(ThreadHasAttachNotification());
    DllMain(nullptr, DLL_THREAD_ATTACH, nullptr);
    EXPECT_TRUE(ThreadHasAttachNotification());
    RunOnFreshThread([] { EXPECT_FALSE(ThreadHasAttachNotification()); });
    DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
    EXPECT_FALSE(ThreadHasAttachNotification());
  });
}

}  // namespace
