// Graph registration in the running object table: the display name's form, the reference the
// table holds on a registered graph, and the answer when there is no table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/counting_unknown.h"
#include "fixtures/fake_jni_env.h"
#include "graph/graph_registration.h"
#include "platform/com/com_ptr.h"
#include "platform/com/item_moniker.h"
#include "platform/com/running_object_table.h"
#include "platform/win32/events.h"

namespace {

// The result is built from the buffer up to its first null, so the formatter has to terminate the
// name within kGraphDisplayNameCapacity.
std::u16string Name(const void* graph, DWORD pid) {
  WCHAR name[kGraphDisplayNameCapacity];
  FormatGraphDisplayName(graph, pid, name);
  return name;
}

// Widens char by char, which is right for ASCII only; the expected names hold nothing else.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// True when the table has an entry under "!" + name.
bool Registered(const std::u16string& name) {
  ComPtr<IRunningObjectTable> table;
  EXPECT_EQ(GetRunningObjectTable(0, table.put()), S_OK);
  // A new moniker is made for the lookup, so an entry is found by its name and not by the identity
  // of the moniker it was registered with.
  ComPtr<IMoniker> moniker;
  EXPECT_EQ(CreateItemMoniker(u"!", name.c_str(), moniker.put()), S_OK);
  // IsRunning answers S_FALSE for an absent entry, which is a success code too, so only S_OK
  // counts as registered.
  return table->IsRunning(moniker.get()) == S_OK;
}

// The tests register graphs that are local variables, so an entry has to be revoked before its
// graph goes out of scope, or the table would keep a dangling pointer. A failed ASSERT here leaves
// this helper only, not the calling test.
void Revoke(DWORD cookie) {
  ComPtr<IRunningObjectTable> table;
  ASSERT_EQ(GetRunningObjectTable(0, table.put()), S_OK);
  EXPECT_EQ(table->Revoke(cookie), S_OK);
}

// Eight digits are a minimum for the pointer: 0x1 is padded to 00000001, while 0x100000001 keeps
// its nine digits. A pid is 32 bits wide and always fits in eight.
TEST(FormatGraphDisplayName, LowercaseHexWithAtLeastEightDigits) {
  struct Case {
    uintptr_t pointer;
    DWORD pid;
    const char* expected;
  };
  const Case cases[] = {
      {0x1, 0x2a, "FilterGraph 00000001 pid 0000002a"},
      {0xDEADBEEF, 0xFFFFFFFF, "FilterGraph deadbeef pid ffffffff"},
      {0x00ABCDEF, 0x0, "FilterGraph 00abcdef pid 00000000"},
#if UINTPTR_MAX > 0xFFFFFFFFu
      // The whole pointer shows, so graphs whose low 32 bits agree still get two names.
      {uintptr_t{0x7FFFABCD12345678}, 0x1234, "FilterGraph 7fffabcd12345678 pid 00001234"},
      {uintptr_t{0x100000001}, 0x1234, "FilterGraph 100000001 pid 00001234"},
#endif
  };
  for (const Case& c : cases) {
    // These addresses belong to no object, so the formatter may use the pointer only as a number.
    EXPECT_EQ(Name(reinterpret_cast<const void*>(c.pointer), c.pid), Wide(c.expected)) << c.expected;
  }
}

TEST(RegisterGraphInRot, RegistersUnderItsNameHoldingOneReference) {
  CountingUnknown graph;
  // The count covers the whole process, so the test compares with a starting value instead of
  // expecting zero.
  const long monikers_alive = ItemMonikersAlive();
  DWORD cookie = 0;
  ASSERT_EQ(RegisterGraphInRot(&graph, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // The test takes no reference of its own, so the one counted is the table's.
  EXPECT_EQ(graph.refs(), 1u);
  EXPECT_TRUE(Registered(Name(&graph, GetCurrentProcessId())));

  Revoke(cookie);
  EXPECT_EQ(graph.refs(), 0u);
  EXPECT_FALSE(Registered(Name(&graph, GetCurrentProcessId())));
  // The moniker made for the registration went with the entry.
  EXPECT_EQ(ItemMonikersAlive(), monikers_alive);
}

TEST(RegisterGraphInRot, TwoGraphsGetTwoNamesSharingTheProcessPart) {
  CountingUnknown first;
  CountingUnknown second;
  DWORD cookie1 = 0;
  DWORD cookie2 = 0;
  // Both graphs are alive at the same time, so their addresses differ, and with them the names.
  ASSERT_EQ(RegisterGraphInRot(&first, &cookie1), S_OK);
  // An equal name would have answered MK_S_MONIKERALREADYREGISTERED.
  ASSERT_EQ(RegisterGraphInRot(&second, &cookie2), S_OK);
  EXPECT_NE(cookie1, cookie2);

  const std::u16string name1 = Name(&first, GetCurrentProcessId());
  const std::u16string name2 = Name(&second, GetCurrentProcessId());
  EXPECT_NE(name1, name2);
  // Each name is split where " pid " starts: the tail, with the process id, must match, and the
  // head, with the pointer, must differ.
  const size_t pid_at1 = name1.find(u" pid ");
  const size_t pid_at2 = name2.find(u" pid ");
  ASSERT_NE(pid_at1, std::u16string::npos);
  ASSERT_NE(pid_at2, std::u16string::npos);
  EXPECT_EQ(name1.substr(pid_at1), name2.substr(pid_at2));
  EXPECT_NE(name1.substr(0, pid_at1), name2.substr(0, pid_at2));

  Revoke(cookie1);
  Revoke(cookie2);
  EXPECT_EQ(first.refs(), 0u);
  EXPECT_EQ(second.refs(), 0u);
}

TEST(RegisterGraphInRot, NoTable_FailsWithoutMakingAMoniker) {
  CountingUnknown graph;
  const long monikers_made = ItemMonikersMade();
  SetRunningObjectTableAvailableForTesting(false);
  // An arbitrary nonzero value, to show that a failed registration leaves the caller's cookie
  // untouched.
  DWORD cookie = 0x5555;
  const HRESULT hr = RegisterGraphInRot(&graph, &cookie);
  // The switch outlives this test, so it is set back before any check.
  SetRunningObjectTableAvailableForTesting(true);

  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(cookie, 0x5555u);
  EXPECT_EQ(ItemMonikersMade(), monikers_made);
  EXPECT_EQ(graph.refs(), 0u);
}

TEST(RevokeGraphFromRot, RevokesTheCookieAndEmptiesTheField) {
  CountingUnknown graph;
  DWORD cookie = 0;
  ASSERT_EQ(RegisterGraphInRot(&graph, &cookie), S_OK);
  FakeJavaObject java;
  java.AddLongField("_rotRegister", static_cast<jlong>(static_cast<intptr_t>(cookie)));

  RevokeGraphFromRot(java.env(), java.object());
  EXPECT_EQ(graph.refs(), 0u);
  EXPECT_EQ(java.Long("_rotRegister"), 0);
  EXPECT_EQ(java.Writes("_rotRegister"), 1);

  // A second revocation finds 0 and writes nothing.
  RevokeGraphFromRot(java.env(), java.object());
  EXPECT_EQ(java.Writes("_rotRegister"), 1);
}

TEST(RevokeGraphFromRot, NoTable_StillEmptiesTheFieldAndTheEntryStays) {
  CountingUnknown graph;
  DWORD cookie = 0;
  ASSERT_EQ(RegisterGraphInRot(&graph, &cookie), S_OK);
  FakeJavaObject java;
  java.AddLongField("_rotRegister", static_cast<jlong>(static_cast<intptr_t>(cookie)));

  SetRunningObjectTableAvailableForTesting(false);
  RevokeGraphFromRot(java.env(), java.object());
  SetRunningObjectTableAvailableForTesting(true);
  EXPECT_EQ(java.Long("_rotRegister"), 0);
  // The entry still holds its reference although the Java field no longer has the cookie; the
  // local copy is what lets the test remove it below.
  EXPECT_EQ(graph.refs(), 1u);

  Revoke(cookie);
  EXPECT_EQ(graph.refs(), 0u);
}

TEST(RevokeGraphFromRot, CookieWithTopBitSet_ReadFromItsLow32Bits) {
  // A cookie stored sign-extended, as a 32-bit build stores it, still revokes that cookie.
  ComPtr<IRunningObjectTable> table;
  ASSERT_EQ(GetRunningObjectTable(0, table.put()), S_OK);
  CountingUnknown graph;
  ComPtr<IMoniker> name;
  ASSERT_EQ(CreateItemMoniker(u"!", u"high cookie", name.put()), S_OK);
  DWORD cookie = 0;
  // With this flag the table holds a strong reference, so the count falling to 0 below proves the
  // revocation.
  ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &graph, name.get(), &cookie), S_OK);
  FakeJavaObject java;
  // Sets all the upper 32 bits: a cookie of 5 is stored as 0xFFFFFFFF00000005, and cutting that to
  // a DWORD gives 5 again.
  java.AddLongField("_rotRegister", static_cast<jlong>(0xFFFFFFFF00000000ull | cookie));

  RevokeGraphFromRot(java.env(), java.object());
  EXPECT_EQ(graph.refs(), 0u);
  EXPECT_EQ(java.Long("_rotRegister"), 0);
}

}  // namespace
