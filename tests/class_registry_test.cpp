// The in-process class registry and CoCreateInstance, with fake classes under their own CLSIDs
// (the stock classes registered at start-up share the registry and are left alone).
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/counting_unknown.h"
#include "fixtures/fresh_thread.h"
#include "platform/com/apartments.h"
#include "platform/com/class_registry.h"

namespace {

// Registers fake classes and checks that creation by CLSID reaches the right factory, passes its
// answer on and clears the caller's pointer on failure. SetUp registers the first fake with a
// factory that counts its calls and hands out one shared object; tests add or replace entries, and
// TearDown revokes them. Creation needs a thread that has joined an apartment, so those tests run
// on fresh threads. Listing by role is checked separately, with merit deciding the order.
constexpr CLSID kFakeA = {0x5EB0A001, 0x1111, 0x4A4A, {0x80, 1, 2, 3, 4, 5, 6, 7}};
constexpr CLSID kFakeB = {0x5EB0A002, 0x1111, 0x4A4A, {0x80, 1, 2, 3, 4, 5, 6, 7}};
constexpr CLSID kFakeC = {0x5EB0A003, 0x1111, 0x4A4A, {0x80, 1, 2, 3, 4, 5, 6, 7}};
// Never registered, so creating it must answer REGDB_E_CLASSNOTREG.
constexpr CLSID kUnknown = {0x5EB0A0FF, 0x1111, 0x4A4A, {0x80, 1, 2, 3, 4, 5, 6, 7}};
// The expected lists below hold only fakes, so no other registered class may carry this bit.
constexpr DWORD kFakeRole = 0x40000000;

// Shared by all tests, so each reference taken must be released or the count check in a later test
// fails.
CountingUnknown g_object;
int g_calls = 0;
const IID* g_lastIid = nullptr;
IUnknown* g_lastOuter = nullptr;

// Records the call, then lets the object's QueryInterface decide: an interface it lacks comes back
// as E_NOINTERFACE through CoCreateInstance.
HRESULT CreateCounting(IUnknown* outer, REFIID riid, void** ppv) {
  ++g_calls;
  g_lastIid = &riid;
  g_lastOuter = outer;
  return g_object.QueryInterface(riid, ppv);
}

HRESULT CreateFailing(IUnknown*, REFIID, void** ppv) {
  *ppv = reinterpret_cast<void*>(0x1);  // a factory that leaves garbage behind
  return E_OUTOFMEMORY;
}

class ClassRegistry : public ::testing::Test {
 protected:
  // Only the call count is reset; the last IID and outer pointer keep old values until the factory
  // runs again.
  void SetUp() override {
    g_calls = 0;
    CoRegisterClassEntry({kFakeA, "fake A", &CreateCounting, kFakeRole, 10});
  }
  void TearDown() override {
    // Revoking a CLSID that is not registered just answers S_FALSE, so all three can be listed
    // whatever the test added.
    for (const CLSID* clsid : {&kFakeA, &kFakeB, &kFakeC}) CoRevokeClassEntry(*clsid);
  }
};

TEST_F(ClassRegistry, CoCreateInstance_OnThreadThatNeverJoined_FailsWithoutCallingTheFactory) {
  RunOnFreshThread([] {
    // A non-null start value proves that the failing call writes null; the same trick is used in
    // the tests below.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(kFakeA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_calls, 0);
  });
}

TEST_F(ClassRegistry, CoCreateInstance_OnJoinedThread_AnswersAsTheFactoryDoes) {
  RunOnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kFakeA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(&g_object));
    EXPECT_EQ(g_object.refs(), 1u);
    EXPECT_EQ(*g_lastIid, IID_IUnknown);
    EXPECT_EQ(g_lastOuter, nullptr);
    // Brings the shared object's count back from 1 to 0.
    static_cast<IUnknown*>(object)->Release();

    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(kFakeA, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    CoRegisterClassEntry({kFakeB, "fake B", &CreateFailing, kFakeRole, 0});
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(kFakeB, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);

    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(kUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(kFakeA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    CoUninitialize();
  });
}

TEST_F(ClassRegistry, RegisterReplacesAndRevokeRemoves) {
  RunOnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoRegisterClassEntry({kFakeA, "fake A, failing", &CreateFailing, kFakeRole, 10});
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kFakeA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), E_OUTOFMEMORY);
    // The entry from SetUp used the counting factory, so a count of 0 shows that the second
    // registration replaced it.
    EXPECT_EQ(g_calls, 0);

    EXPECT_EQ(CoRevokeClassEntry(kFakeA), S_OK);
    EXPECT_EQ(CoRevokeClassEntry(kFakeA), S_FALSE);
    EXPECT_EQ(CoCreateInstance(kFakeA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    CoUninitialize();
  });
}

// Fake A has the first role and merit 10, B both roles and 30, C the other role and 20. The first
// role therefore lists B, A and the other B, C; asking for both bits leaves only B, since an entry
// must have every bit asked for.
TEST_F(ClassRegistry, RegisteredClasses_HaveEveryRoleBitAndComeByMerit) {
  constexpr DWORD kOtherRole = 0x20000000;
  CoRegisterClassEntry({kFakeB, "fake B", &CreateCounting, kFakeRole | kOtherRole, 30});
  CoRegisterClassEntry({kFakeC, "fake C", &CreateCounting, kOtherRole, 20});

  auto fakes = [](DWORD role) {
    std::vector<CLSID> found;
    for (const ClassEntry& entry : CoRegisteredClasses(role)) found.push_back(entry.clsid);
    return found;
  };
  EXPECT_EQ(fakes(kFakeRole), (std::vector<CLSID>{kFakeB, kFakeA}));
  EXPECT_EQ(fakes(kOtherRole), (std::vector<CLSID>{kFakeB, kFakeC}));
  EXPECT_EQ(fakes(kFakeRole | kOtherRole), (std::vector<CLSID>{kFakeB}));
}

}  // namespace
