// Per-thread apartments: the answers of CoInitializeEx, balancing by CoUninitialize, and that a
// thread's apartment is its own. Each test starts on a fresh thread.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/fresh_thread.h"
#include "platform/com/apartments.h"
#include "platform/com/hresult.h"

namespace {

// Checks how a thread joins and leaves an apartment, from tables of joins and from hand-written
// sequences. Each row lists the joins made in order, the answer expected for each, and the model
// the thread must report at the end. The state under test belongs to the thread, so every body
// runs through RunOnFreshThread and starts without a join. The first successful join fixes the
// model; later ones are counted or refused until the thread has left entirely.
struct JoinSequence {
  const char* name;
  std::vector<DWORD> joins;
  std::vector<HRESULT> answers;
  APTTYPE model;  // of the thread afterwards
};

class CoInitializeExAnswers : public ::testing::TestWithParam<JoinSequence> {};

// Gathers all answers before comparing, so a mismatch shows the full sequence. The joins are not
// balanced, which does not reach the next row because that runs on another thread.
TEST_P(CoInitializeExAnswers, AnswerEachJoinByTheThreadsModel) {
  const JoinSequence& sequence = GetParam();
  RunOnFreshThread([&] {
    std::vector<HRESULT> answers;
    for (DWORD join : sequence.joins) answers.push_back(CoInitializeEx(nullptr, join));
    EXPECT_EQ(answers, sequence.answers);
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    EXPECT_EQ(type, sequence.model);
  });
}

constexpr DWORD STA = COINIT_APARTMENTTHREADED;
constexpr DWORD MTA = COINIT_MULTITHREADED;

// In StaThenMta the refused middle join changes nothing: the third answers S_FALSE and the model
// stays STA. The extra flags row shows that only the apartment model decides the answer. The row's
// name becomes part of the test name, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CoInitializeExAnswers,
    ::testing::Values(JoinSequence{"StaTwice", {STA, STA}, {S_OK, S_FALSE}, APTTYPE_STA},
                      JoinSequence{"MtaTwice", {MTA, MTA}, {S_OK, S_FALSE}, APTTYPE_MTA},
                      JoinSequence{"MtaThenSta", {MTA, STA}, {S_OK, RPC_E_CHANGED_MODE}, APTTYPE_MTA},
                      JoinSequence{"StaThenMta", {STA, MTA, STA}, {S_OK, RPC_E_CHANGED_MODE, S_FALSE}, APTTYPE_STA},
                      JoinSequence{"StaWithExtraFlags",
                                   {STA | COINIT_DISABLE_OLE1DDE, STA | COINIT_SPEED_OVER_MEMORY},
                                   {S_OK, S_FALSE},
                                   APTTYPE_STA}),
    [](const ::testing::TestParamInfo<JoinSequence>& info) { return info.param.name; });

TEST(Apartments, CoUninitialize_LeavesAfterTheLastCountedJoinOnly) {
  RunOnFreshThread([] {
    CoUninitialize();  // no join yet: nothing happens
    EXPECT_FALSE(CoIsThreadInitialized());

    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);  // not counted
    // Two joins count and the refused one does not, so this call takes the count from 2 to 1 and
    // the next one to 0.
    CoUninitialize();
    EXPECT_TRUE(CoIsThreadInitialized());
    CoUninitialize();
    EXPECT_FALSE(CoIsThreadInitialized());

    // Left entirely, the thread may join the other model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(Apartments, JoinIsPerThread) {
  RunOnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    RunOnFreshThread([] {
      EXPECT_FALSE(CoIsThreadInitialized());
      // Asks for the other model than the outer thread's; a shared apartment would answer
      // RPC_E_CHANGED_MODE. The inner CoUninitialize must likewise leave the outer join standing.
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
      CoUninitialize();
    });
    EXPECT_TRUE(CoIsThreadInitialized());
    CoUninitialize();
  });
}

TEST(Apartments, BadArguments) {
  RunOnFreshThread([] {
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED), E_INVALIDARG);
    EXPECT_FALSE(CoIsThreadInitialized());

    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
    // The null pointer is reported even though the thread never joined, so the argument check
    // comes before the apartment check.
    EXPECT_EQ(CoGetApartmentType(nullptr, &qualifier), E_INVALIDARG);
  });
}

}  // namespace
