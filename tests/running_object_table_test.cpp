// The running object table and item monikers: references held while registered, cookies,
// lookups by equal moniker, the test switch, and concurrent use.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/counting_unknown.h"
#include "platform/com/com_ptr.h"
#include "platform/com/item_moniker.h"
#include "platform/com/running_object_table.h"
#include "platform/com/task_memory.h"

namespace {

// Each call asks for the table anew, and the returned pointer gives its reference back when it
// goes out of scope. Cookies still work across calls, as the tests register through one pointer
// and revoke through another.
ComPtr<IRunningObjectTable> Table() {
  ComPtr<IRunningObjectTable> table;
  EXPECT_EQ(GetRunningObjectTable(0, table.put()), S_OK);
  return table;
}

// Uses "!" as the delimiter. The result is often used as a temporary, which lives until the end of
// the full expression and so outlasts the call it is passed to.
ComPtr<IMoniker> Item(const char16_t* item) {
  ComPtr<IMoniker> moniker;
  EXPECT_EQ(CreateItemMoniker(u"!", item, moniker.put()), S_OK);
  return moniker;
}

std::u16string DisplayName(IMoniker* moniker) {
  LPOLESTR name = nullptr;
  EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
  // The text is copied before the memory is freed, because the caller owns the returned string and
  // must release it with CoTaskMemFree. A null name gives an empty result instead of a crash.
  std::u16string result = name ? name : u"";
  CoTaskMemFree(name);
  return result;
}

TEST(RunningObjectTable, Register_HoldsOneReferenceUntilRevoke) {
  CountingUnknown object;
  // Taken as a baseline, so that monikers alive for other reasons do not disturb the comparison.
  const long monikers_before = ItemMonikersAlive();
  DWORD cookie = 0;
  {
    // The inner scope drops the test's own moniker reference, so a moniker still alive afterwards
    // is being held by the table.
    ComPtr<IMoniker> name = Item(u"held");
    ASSERT_EQ(Table()->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, name.get(), &cookie), S_OK);
  }
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(object.refs(), 1u);
  // The table keeps the moniker it was given, after the caller has let its own go.
  EXPECT_EQ(ItemMonikersAlive(), monikers_before + 1);

  EXPECT_EQ(Table()->Revoke(cookie), S_OK);
  EXPECT_EQ(object.refs(), 0u);
  EXPECT_EQ(ItemMonikersAlive(), monikers_before);
}

TEST(RunningObjectTable, Revoke_RefusesCookiesNotRegistered) {
  CountingUnknown object;
  ComPtr<IMoniker> name = Item(u"once");
  DWORD cookie = 0;
  ASSERT_EQ(Table()->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, name.get(), &cookie), S_OK);
  ASSERT_EQ(Table()->Revoke(cookie), S_OK);

  // Covers a cookie already used up, zero, a number not handed out here and the largest DWORD. The
  // first matters most: a second revoke must not release the object again, which the zero count
  // below confirms.
  for (DWORD bad : {cookie, DWORD{0}, cookie + 1000, DWORD{0xFFFFFFFF}}) {
    EXPECT_EQ(Table()->Revoke(bad), E_INVALIDARG) << "cookie " << bad;
  }
  EXPECT_EQ(object.refs(), 0u);
}

TEST(RunningObjectTable, Register_GivesDistinctNonZeroCookies) {
  std::vector<CountingUnknown> objects(5);
  std::vector<DWORD> cookies;
  ComPtr<IRunningObjectTable> table = Table();
  for (size_t i = 0; i < objects.size(); ++i) {
    // The names run from "distinct a" to "distinct e", so no registration meets an equal moniker
    // and each one must answer plain S_OK.
    ComPtr<IMoniker> name = Item((u"distinct " + std::u16string(1, char16_t(u'a' + i))).c_str());
    DWORD cookie = 0;
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &objects[i], name.get(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // Compared while the earlier entries are still registered, since a shared cookie would make
    // Revoke ambiguous.
    for (DWORD earlier : cookies) EXPECT_NE(cookie, earlier);
    cookies.push_back(cookie);
  }
  for (DWORD cookie : cookies) EXPECT_EQ(table->Revoke(cookie), S_OK);
  for (const CountingUnknown& object : objects) EXPECT_EQ(object.refs(), 0u);
}

TEST(RunningObjectTable, Register_RefusesNullArgumentsAndUnknownFlags) {
  CountingUnknown object;
  ComPtr<IMoniker> name = Item(u"bad arguments");
  ComPtr<IRunningObjectTable> table = Table();
  // A non-zero start value, so that the zero expected after a refusal must have been written by
  // Register.
  DWORD cookie = 77;
  EXPECT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, nullptr, name.get(), &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  cookie = 77;
  EXPECT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, nullptr, &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(table->Register(0x80, &object, name.get(), &cookie), E_INVALIDARG);
  EXPECT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, name.get(), nullptr), E_INVALIDARG);
  // None of the refused calls may leave a reference on the object.
  EXPECT_EQ(object.refs(), 0u);
}

TEST(RunningObjectTable, GetObject_FindsByEqualMonikerUntilRevoked) {
  CountingUnknown object;
  ComPtr<IRunningObjectTable> table = Table();
  DWORD cookie = 0;
  // The moniker is a temporary that is gone after this line, so later lookups work only because
  // the table keeps its own reference.
  ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, Item(u"Lookup Me").get(), &cookie), S_OK);

  // Another moniker with the same item, in other case, names the same entry.
  ComPtr<IMoniker> probe = Item(u"LOOKUP me");
  EXPECT_EQ(table->IsRunning(probe.get()), S_OK);
  EXPECT_EQ(table->IsRunning(Item(u"something else").get()), S_FALSE);
  {
    ComPtr<IUnknown> found;
    ASSERT_EQ(table->GetObject(probe.get(), found.put()), S_OK);
    EXPECT_EQ(found.get(), &object);
    // One reference belongs to the table and one to found; the second goes away at the end of this
    // scope.
    EXPECT_EQ(object.refs(), 2u);
  }
  {
    ComPtr<IUnknown> bound;
    // Binding finds the object through its registration, which is why the same call answers
    // MK_E_NOOBJECT once the entry is revoked.
    ASSERT_EQ(probe->BindToObject(nullptr, nullptr, IID_IUnknown, bound.put_void()), S_OK);
    EXPECT_EQ(bound.get(), &object);
  }
  EXPECT_EQ(object.refs(), 1u);

  ASSERT_EQ(table->Revoke(cookie), S_OK);
  EXPECT_EQ(table->IsRunning(probe.get()), S_FALSE);
  // Filled with a non-null value beforehand, so the null expected afterwards shows that a failed
  // lookup clears its output.
  IUnknown* missing = &object;
  EXPECT_EQ(table->GetObject(probe.get(), &missing), MK_E_UNAVAILABLE);
  EXPECT_EQ(missing, nullptr);
  void* unbound = &object;
  EXPECT_EQ(probe->BindToObject(nullptr, nullptr, IID_IUnknown, &unbound), MK_E_NOOBJECT);
  EXPECT_EQ(unbound, nullptr);
}

TEST(RunningObjectTable, Register_SameNameTwiceKeepsBothEntries) {
  CountingUnknown first;
  CountingUnknown second;
  ComPtr<IRunningObjectTable> table = Table();
  DWORD cookie1 = 0;
  DWORD cookie2 = 0;
  ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &first, Item(u"twice").get(), &cookie1), S_OK);
  // This is a success code: the second object is registered and has its own cookie, which the
  // caller must revoke too. Callers should therefore test with SUCCEEDED and not compare with
  // S_OK.
  EXPECT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &second, Item(u"twice").get(), &cookie2),
            MK_S_MONIKERALREADYREGISTERED);
  EXPECT_NE(cookie1, cookie2);
  EXPECT_EQ(second.refs(), 1u);

  // The older entry answers lookups; once it is gone the newer one does.
  ComPtr<IUnknown> found;
  ASSERT_EQ(table->GetObject(Item(u"twice").get(), found.put()), S_OK);
  EXPECT_EQ(found.get(), &first);
  EXPECT_EQ(table->Revoke(cookie1), S_OK);
  ASSERT_EQ(table->GetObject(Item(u"twice").get(), found.put()), S_OK);
  EXPECT_EQ(found.get(), &second);
  // The lookup's reference has to go before the counts are checked, or second would still stand at
  // 1 after its revoke.
  found.reset();
  EXPECT_EQ(table->Revoke(cookie2), S_OK);
  EXPECT_EQ(first.refs(), 0u);
  EXPECT_EQ(second.refs(), 0u);
}

TEST(RunningObjectTable, SwitchedOff_GetRunningObjectTableFailsWithNull) {
  CountingUnknown object;
  // Obtained first, because it is the only way to reach the table while the switch is off.
  ComPtr<IRunningObjectTable> kept = Table();
  DWORD cookie = 0;
  ASSERT_EQ(kept->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, Item(u"across switch").get(), &cookie), S_OK);

  SetRunningObjectTableAvailableForTesting(false);
  // A non-null dummy that is never used as a table; it only shows that the failing call writes
  // null.
  IRunningObjectTable* table = reinterpret_cast<IRunningObjectTable*>(&object);
  EXPECT_TRUE(FAILED(GetRunningObjectTable(0, &table)));
  EXPECT_EQ(table, nullptr);
  // A reference taken before the switch still works, and entries stay.
  EXPECT_EQ(kept->IsRunning(Item(u"across switch").get()), S_OK);
  // The switch affects later calls in the whole process, so it is turned on again before Table()
  // is used below and before other tests run.
  SetRunningObjectTableAvailableForTesting(true);

  EXPECT_EQ(Table()->Revoke(cookie), S_OK);
  EXPECT_EQ(object.refs(), 0u);
}

TEST(RunningObjectTable, GetRunningObjectTable_RefusesReservedValue) {
  IRunningObjectTable* table = nullptr;
  // The first argument is reserved and must be zero; a null output pointer gets its own code,
  // E_POINTER.
  EXPECT_EQ(GetRunningObjectTable(1, &table), E_INVALIDARG);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(GetRunningObjectTable(0, nullptr), E_POINTER);
}

TEST(RunningObjectTable, ConcurrentRegisterAndRevoke_ReturnEveryReference) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  // Shared by all threads, which adds up to 8 x 200 = 1600 registrations and as many revokes on
  // one count. A lost update would leave it off zero.
  CountingUnknown object;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop changes t while the threads are
    // running.
    threads.emplace_back([&object, t] {
      ComPtr<IRunningObjectTable> table = Table();
      // Each thread has its own name, "thread 0" to "thread 7", so the IsRunning check sees that
      // thread's entry and cannot be answered by another's.
      ComPtr<IMoniker> name = Item((u"thread " + std::u16string(1, char16_t(u'0' + t))).c_str());
      for (int i = 0; i < kRounds; ++i) {
        DWORD cookie = 0;
        // A fatal assertion leaves only this lambda, so a failing thread ends early while the
        // others carry on.
        ASSERT_TRUE(SUCCEEDED(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, name.get(), &cookie)));
        ASSERT_EQ(table->IsRunning(name.get()), S_OK);
        ASSERT_EQ(table->Revoke(cookie), S_OK);
      }
    });
  }
  // Joining comes before the final count and before object, which the threads hold by reference,
  // goes out of scope.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(object.refs(), 0u);
}

TEST(ItemMoniker, DisplayNameIsDelimiterThenItem) {
  EXPECT_EQ(DisplayName(Item(u"FilterGraph 1 pid 2").get()), u"!FilterGraph 1 pid 2");
  ComPtr<IMoniker> bare;
  // A null delimiter is allowed and adds nothing in front of the item.
  ASSERT_EQ(CreateItemMoniker(nullptr, u"bare", bare.put()), S_OK);
  EXPECT_EQ(DisplayName(bare.get()), u"bare");
}

TEST(ItemMoniker, IsEqual_ComparesItemsIgnoringAsciiCase) {
  ComPtr<IMoniker> a = Item(u"Graph A");
  EXPECT_EQ(a->IsEqual(Item(u"graph a").get()), S_OK);
  EXPECT_EQ(a->IsEqual(Item(u"Graph B").get()), S_FALSE);
  // A trailing space counts as part of the item; only letter case is ignored.
  EXPECT_EQ(a->IsEqual(Item(u"Graph A ").get()), S_FALSE);
  EXPECT_EQ(a->IsEqual(nullptr), S_FALSE);
  ComPtr<IMoniker> other_delimiter;
  ASSERT_EQ(CreateItemMoniker(u"/", u"Graph A", other_delimiter.put()), S_OK);
  // Delimiters take no part in the comparison, so "/Graph A" and "!Graph A" name the same item
  // although their display names differ.
  EXPECT_EQ(a->IsEqual(other_delimiter.get()), S_OK);
}

TEST(ItemMoniker, Create_RefusesNullsAndBindToStorageHasNone) {
  // A dummy non-null value that is never dereferenced; it lets the test see that a refused call
  // sets the output to null.
  IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
  EXPECT_EQ(CreateItemMoniker(u"!", nullptr, &moniker), E_INVALIDARG);
  EXPECT_EQ(moniker, nullptr);
  EXPECT_EQ(CreateItemMoniker(u"!", u"x", nullptr), E_POINTER);

  void* storage = &moniker;
  EXPECT_EQ(Item(u"x")->BindToStorage(nullptr, nullptr, IID_IUnknown, &storage), MK_E_NOSTORAGE);
  EXPECT_EQ(storage, nullptr);
}

}  // namespace
