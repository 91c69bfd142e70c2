// CMemAllocator and CMediaSample: properties, the pool that blocks, decommit, and the
// properties each sample carries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "fixtures/bounded.h"
#include "fixtures/video_types.h"
#include "platform/base/mem_allocator.h"
#include "platform/com/com_ptr.h"

namespace {

// Drives an allocator through its configure, commit, get and release cycle and checks the status
// each step answers. Most tests set count and size with Configure, call Commit, take samples with
// GetBuffer and return them with Release; Commit fails until sizes are set, and sizes cannot
// change while committed. The fixture's two pointers name one object: the interface pointer drives
// it, and the concrete one also reads AllocatedCount. Tests that block GetBuffer use extra threads
// and join them inside RunOrDie with the bound below.
constexpr int kBound = 10000;

// An allocator with one reference held by the test.
struct AllocatorFixture : ::testing::Test {
  void SetUp() override {
    HRESULT hr = S_OK;
    raw = new CMemAllocator("test allocator", nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    // Takes the one reference that TearDown, or a test on its own, gives back with Release.
    raw->NonDelegatingAddRef();
    allocator = raw;
  }
  void TearDown() override {
    // A test that has already released the allocator sets the pointer to null, so the reference is
    // not given back twice.
    if (allocator != nullptr) allocator->Release();
  }
  // With the default alignment of 1 and no prefix, the size needs no rounding. The granted values
  // are dropped; a caller sees only the status.
  HRESULT Configure(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
    ALLOCATOR_PROPERTIES request{count, size, align, prefix};
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&request, &actual);
  }

  // Same object as allocator and holds no reference of its own, so it must not be used once the
  // allocator's last reference is gone.
  CMemAllocator* raw = nullptr;
  IMemAllocator* allocator = nullptr;
};

// Rounding covers prefix plus size: 100 at alignment 16 grows to 112, while 4 + 100 = 104 also
// grows to 112 and leaves 112 - 4 = 108 for data. Alignments 0 and 3 are refused, as are a
// negative count and a negative size.
TEST_F(AllocatorFixture, SetPropertiesValidatesAndRounds) {
  struct Case {
    ALLOCATOR_PROPERTIES request;
    HRESULT result;
    // Compared only in rows that expect S_OK; the refused rows leave it 0.
    LONG grantedSize;
  };
  const Case cases[] = {
      {{2, 100, 1, 0}, S_OK, 100},
      {{2, 100, 16, 0}, S_OK, 112},
      {{2, 100, 16, 4}, S_OK, 108},   // prefix + size is a multiple of the alignment
      {{1, 100, 0, 0}, VFW_E_BADALIGN, 0},
      {{1, 100, 3, 0}, VFW_E_BADALIGN, 0},
      {{-1, 100, 1, 0}, E_INVALIDARG, 0},
      {{1, -5, 1, 0}, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    ALLOCATOR_PROPERTIES request = c.request;
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), c.result) << request.cbBuffer << "/" << request.cbAlign;
    if (c.result == S_OK) {
      EXPECT_EQ(actual.cBuffers, c.request.cBuffers);
      EXPECT_EQ(actual.cbBuffer, c.grantedSize);
      ALLOCATOR_PROPERTIES got{};
      // The stored properties must agree with what SetProperties reported, not with the raw
      // request.
      allocator->GetProperties(&got);
      EXPECT_EQ(got.cbBuffer, c.grantedSize);
    }
  }
  EXPECT_EQ(allocator->SetProperties(nullptr, nullptr), E_POINTER);
}

TEST_F(AllocatorFixture, BuffersAreAlignedAndDistinct) {
  // Prefix 8 plus 100 rounds up to 128 at alignment 64, which leaves 120 usable bytes. That is why
  // the size check below asks for at least 100 rather than exactly 100.
  ASSERT_EQ(Configure(3, 100, 64, 8), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  std::vector<IMediaSample*> samples;
  for (int i = 0; i < 3; ++i) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // GetPointer answers the address after the prefix, so the test steps back 8 bytes to reach the
    // aligned start.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(data) - 8) % 64, 0u) << "buffer after its prefix is aligned";
    EXPECT_GE(sample->GetSize(), 100);
    for (IMediaSample* other : samples) {
      BYTE* otherData = nullptr;
      other->GetPointer(&otherData);
      EXPECT_NE(otherData, data);
    }
    // All three samples stay out until the end; one released early could be handed out again and
    // would break the comparison of addresses.
    samples.push_back(sample);
  }
  for (IMediaSample* s : samples) s->Release();
  allocator->Decommit();
}

TEST_F(AllocatorFixture, StateErrors) {
  // A non-null start value shows that a failing GetBuffer clears the caller's pointer.
  IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(sample, nullptr);
  ASSERT_EQ(Configure(1, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  EXPECT_EQ(Configure(2, 16), VFW_E_ALREADY_COMMITTED);
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  allocator->Decommit();
  // Decommit alone does not reopen the properties: while a sample is out its buffer still exists,
  // so the change is refused until the release below.
  EXPECT_EQ(Configure(2, 16), VFW_E_BUFFERS_OUTSTANDING);
  sample->Release();
  EXPECT_EQ(Configure(2, 16), S_OK);
}

TEST_F(AllocatorFixture, GetBufferBlocksUntilASampleComesBack) {
  ASSERT_EQ(Configure(2, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* first = nullptr;
  IMediaSample* second = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);

  IMediaSample* none = nullptr;
  // AM_GBF_NOWAIT turns an empty pool into an immediate VFW_E_TIMEOUT; the waiter below passes 0
  // and blocks instead.
  EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  // Atomic because this thread reads it while the waiter may be writing. The plain pointer third
  // is read only after the join.
  std::atomic<bool> got{false};
  IMediaSample* third = nullptr;
  std::thread waiter([&] {
    HRESULT hr = allocator->GetBuffer(&third, nullptr, nullptr, 0);
    got = SUCCEEDED(hr);
  });
  // Gives the waiter time to reach GetBuffer. If it starts late, got is still false, so a slow
  // machine cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(got.load()) << "GetBuffer must wait while every buffer is out";
  first->Release();
  RunOrDie("GetBuffer after a release", kBound, [&] { waiter.join(); });
  EXPECT_TRUE(got.load());
  EXPECT_EQ(third, first) << "the released sample is the one handed out again";
  third->Release();
  second->Release();
  allocator->Decommit();
}

TEST_F(AllocatorFixture, DecommitWakesWaitersAndFailsLaterCalls) {
  ASSERT_EQ(Configure(1, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  // Sized before the threads start, so the elements never move. Each thread writes only its own
  // element, and the initial S_OK differs from the expected status, so a missing write shows.
  std::vector<HRESULT> results(3, S_OK);
  std::vector<std::thread> waiters;
  for (HRESULT& r : results) {
    waiters.emplace_back([&] {
      IMediaSample* sample = nullptr;
      r = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
      if (sample) sample->Release();
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The only buffer is still held here, so it is the decommit and not a returned sample that ends
  // the waits. A thread arriving late gets the same status, which keeps the result independent of
  // timing.
  allocator->Decommit();
  RunOrDie("GetBuffer after Decommit", kBound, [&] {
    for (std::thread& t : waiters) t.join();
  });
  for (HRESULT r : results) EXPECT_EQ(r, VFW_E_NOT_COMMITTED);
  IMediaSample* late = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&late, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  held->Release();
}

TEST_F(AllocatorFixture, DecommitFreesOnlyWhenEverySampleIsBack) {
  ASSERT_EQ(Configure(2, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  // Commit makes the whole pool at once, before any GetBuffer.
  EXPECT_EQ(raw->AllocatedCount(), 2);
  IMediaSample* out = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&out, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  allocator->Decommit();
  // One of the two samples never left the pool, yet it is not freed either: the pool goes as a
  // whole when the last sample returns.
  EXPECT_EQ(raw->AllocatedCount(), 2) << "a sample is still out";
  BYTE* data = nullptr;
  out->GetPointer(&data);
  data[0] = 7;  // still valid memory
  out->Release();
  EXPECT_EQ(raw->AllocatedCount(), 0);

  // Commit again after a full decommit makes new samples.
  ASSERT_EQ(allocator->Commit(), S_OK);
  EXPECT_EQ(raw->AllocatedCount(), 2);
  allocator->Decommit();
  EXPECT_EQ(raw->AllocatedCount(), 0);
}

TEST_F(AllocatorFixture, CommitDuringPendingDecommitKeepsTheSamples) {
  ASSERT_EQ(Configure(1, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* out = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&out, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  allocator->Decommit();
  // Committing again cancels the decommit that was waiting for the sample, so the release below
  // puts it back in the pool instead of freeing it and the count stays 1.
  ASSERT_EQ(allocator->Commit(), S_OK);
  out->Release();
  EXPECT_EQ(raw->AllocatedCount(), 1);
  IMediaSample* again = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&again, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  again->Release();
  allocator->Decommit();
}

// The last pin lets go while a sample is out: the sample keeps the allocator alive (ASan
// would see a use after free otherwise) and the allocator goes once the sample returns.
TEST_F(AllocatorFixture, OutstandingSampleOutlivesTheLastExternalReference) {
  ASSERT_EQ(Configure(1, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* out = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&out, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  allocator->Decommit();
  // Gives up the test's only reference while the sample is out; clearing the pointer afterwards
  // keeps TearDown from releasing again.
  allocator->Release();
  allocator = nullptr;
  out->SetActualDataLength(4);
  EXPECT_EQ(out->GetActualDataLength(), 4);
  out->Release();
}

TEST_F(AllocatorFixture, SampleProperties) {
  ASSERT_EQ(Configure(1, 64), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);

  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME t0 = 100, t1 = 200;
  s->SetTime(&t0, &t1);
  EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(stop, 200);
  // With a start but no stop, GetTime still succeeds and reports a stop one unit after the start:
  // 100 + 1 = 101.
  s->SetTime(&t0, nullptr);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(stop, 101);
  s->SetTime(nullptr, nullptr);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

  LONGLONG m0 = 5, m1 = 6;
  EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
  m0 = 5;
  s->SetMediaTime(&m0, &m1);
  LONGLONG g0 = 0, g1 = 0;
  EXPECT_EQ(s->GetMediaTime(&g0, &g1), S_OK);
  EXPECT_EQ(g0, 5);
  EXPECT_EQ(g1, 6);

  // Pairs each setter with its getter as member pointers, so one loop checks three flags alike.
  struct Flag {
    HRESULT (IMediaSample::*set)(BOOL);
    HRESULT (IMediaSample::*is)();
  };
  // The flags are left TRUE on purpose for the rest of the test: the checks after the sample is
  // reused need something to have been reset.
  for (Flag f : {Flag{&IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint},
                 Flag{&IMediaSample::SetPreroll, &IMediaSample::IsPreroll},
                 Flag{&IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity}}) {
    EXPECT_EQ((s->*f.is)(), S_FALSE);
    (s->*f.set)(TRUE);
    EXPECT_EQ((s->*f.is)(), S_OK);
  }

  EXPECT_EQ(s->SetActualDataLength(64), S_OK);
  // The buffer holds 64 bytes, so 65 and -1 are both refused, and the length set before them must
  // survive.
  EXPECT_EQ(s->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->GetActualDataLength(), 64);

  AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
  EXPECT_EQ(type, nullptr);
  CMediaType video = MakeVideoType();
  s->SetMediaType(&video);
  // The caller owns the type handed out here and must free it with DeleteMediaType.
  ASSERT_EQ(s->GetMediaType(&type), S_OK);
  EXPECT_TRUE(CMediaType(*type) == video);
  DeleteMediaType(type);

  // Back in the pool, a sample forgets everything.
  s->Release();
  // The pool has one sample, so this is the one just released, and every property set above must
  // be back at its default.
  ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(s->GetMediaTime(&g0, &g1), VFW_E_MEDIA_TIME_NOT_SET);
  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(s->IsPreroll(), S_FALSE);
  EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
  EXPECT_EQ(s->GetActualDataLength(), 0);
  EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
  s->Release();
  allocator->Decommit();
}

}  // namespace
