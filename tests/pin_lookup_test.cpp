// FindPinByDirection on fake filters whose pins and enumerator count their references, so the
// test sees exactly which references the lookup kept and which it gave back.
#include <gtest/gtest.h>

#include <vector>

#include "graph/pin_lookup.h"

namespace {

// A pin that only knows its direction (or fails to tell it) and counts references.
class FakePin final : public IPin {
 public:
  // The second argument makes QueryDirection fail with that code. Such a pin still stores a
  // direction, so a test can give it the wanted one and see that it is not matched.
  explicit FakePin(PIN_DIRECTION direction, HRESULT direction_result = S_OK)
      : direction_(direction), direction_result_(direction_result) {}

  // As COM requires, a successful answer carries a new reference and a refused one leaves the
  // caller's pointer null.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPin) {
      *ppv = static_cast<IPin*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Counting starts at zero and reaching zero deletes nothing, because the pins live on the test's
  // stack. The count therefore shows just what the lookup still holds: 1 for a kept pin, 0 for one
  // given back, and below 0 for one released too often.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override {
    // Counted before the failure check, so a query that fails is still recorded as an attempt.
    ++direction_queries;
    // The output is left unwritten on failure, so a caller that ignored the result would be
    // reading its own old value.
    if (FAILED(direction_result_)) return direction_result_;
    *pPinDir = direction_;
    return S_OK;
  }
  // The remaining IPin methods exist just to make the class concrete. They fail, so a lookup that
  // came to depend on one of them would not get a usable answer.
  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT Disconnect() override { return E_UNEXPECTED; }
  HRESULT ConnectedTo(IPin**) override { return E_UNEXPECTED; }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT QueryPinInfo(PIN_INFO*) override { return E_UNEXPECTED; }
  HRESULT QueryId(LPWSTR*) override { return E_UNEXPECTED; }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_UNEXPECTED; }
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_UNEXPECTED; }
  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }
  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_UNEXPECTED; }

  int refs = 0;
  int direction_queries = 0;

 private:
  PIN_DIRECTION direction_;
  HRESULT direction_result_;
};

// Hands out the filter's pins in order, each with a new reference; after the pins it answers
// S_FALSE, or end_result when that is set.
class FakeEnumPins final : public IEnumPins {
 public:
  FakeEnumPins(std::vector<FakePin*> pins, HRESULT end_result) : pins_(std::move(pins)), end_result_(end_result) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
    // Passing null for the fetched count is legal in COM only when exactly one item is asked for,
    // and that is the one form this fake accepts.
    if (cPins != 1 || pcFetched != nullptr) return E_INVALIDARG;  // the lookup asks one at a time
    // The position does not move at the end, so further calls give the same end answer, and ppPins
    // stays untouched.
    if (next_ >= pins_.size()) return end_result_;
    ppPins[0] = pins_[next_++];
    // The new reference belongs to the caller, who must release each pin it does not return.
    ppPins[0]->AddRef();
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return E_UNEXPECTED; }
  HRESULT Reset() override { return E_UNEXPECTED; }
  HRESULT Clone(IEnumPins**) override { return E_UNEXPECTED; }

  int refs = 0;

 private:
  std::vector<FakePin*> pins_;
  HRESULT end_result_;
  // Nothing sets this back to zero, and the filter hands out the same enumerator each time. One
  // FakeFilter therefore serves a single search; a second search would continue after the last pin
  // fetched.
  size_t next_ = 0;
};

class FakeFilter final : public IBaseFilter {
 public:
  explicit FakeFilter(std::vector<FakePin*> pins, HRESULT end_result = S_FALSE, HRESULT enum_result = S_OK)
      : enum_(std::move(pins), end_result), enum_result_(enum_result) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed answers: references on the filter itself are not tracked, so these tests say nothing
  // about them.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  // On failure the caller gets null and the enumerator's count stays at 0; on success the count
  // becomes 1 and the lookup has to bring it back down.
  HRESULT EnumPins(IEnumPins** ppEnum) override {
    *ppEnum = nullptr;
    if (FAILED(enum_result_)) return enum_result_;
    enum_.AddRef();
    *ppEnum = &enum_;
    return S_OK;
  }
  HRESULT GetClassID(CLSID*) override { return E_UNEXPECTED; }
  HRESULT Stop() override { return E_UNEXPECTED; }
  HRESULT Pause() override { return E_UNEXPECTED; }
  HRESULT Run(REFERENCE_TIME) override { return E_UNEXPECTED; }
  HRESULT GetState(DWORD, FILTER_STATE*) override { return E_UNEXPECTED; }
  HRESULT SetSyncSource(IReferenceClock*) override { return E_UNEXPECTED; }
  HRESULT GetSyncSource(IReferenceClock**) override { return E_UNEXPECTED; }
  HRESULT FindPin(LPCWSTR, IPin**) override { return E_UNEXPECTED; }
  HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_UNEXPECTED; }
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_UNEXPECTED; }
  HRESULT QueryVendorInfo(LPWSTR*) override { return E_UNEXPECTED; }

  // Public so that tests can read its reference count after the lookup.
  FakeEnumPins enum_;

 private:
  HRESULT enum_result_;
};

TEST(FindPinByDirection, ReturnsFirstPinOfTheDirectionWithOneReference) {
  FakePin in1(PINDIR_INPUT), out1(PINDIR_OUTPUT), in2(PINDIR_INPUT), out2(PINDIR_OUTPUT);
  FakeFilter filter({&in1, &out1, &in2, &out2});

  IPin* found = FindPinByDirection(&filter, PINDIR_OUTPUT);
  EXPECT_EQ(found, &out1);
  // This one reference came from Next and was passed on to the caller, with no extra AddRef left
  // behind.
  EXPECT_EQ(out1.refs, 1);
  // The pin passed over was given back; the pins after the match were never fetched.
  EXPECT_EQ(in1.refs, 0);
  // A direction count of zero shows that the search ended at out1, the second of four pins.
  EXPECT_EQ(in2.direction_queries, 0);
  EXPECT_EQ(out2.refs, 0);
  EXPECT_EQ(filter.enum_.refs, 0);
  found->Release();
  EXPECT_EQ(out1.refs, 0);

  // The same pins in another order, on a new filter because the first one's enumerator has already
  // advanced. Looking for an input now has to pass over out1 first.
  FakeFilter again({&out1, &in1, &out2, &in2});
  IPin* input = FindPinByDirection(&again, PINDIR_INPUT);
  EXPECT_EQ(input, &in1);
  EXPECT_EQ(out1.refs, 0);
  input->Release();
}

TEST(FindPinByDirection, NoPinOfTheDirection_NullAndEverythingReleased) {
  struct Case {
    const char* what;
    HRESULT end_result;
  };
  // VFW_S_NO_MORE_ITEMS is a success code other than S_OK and comes with no pin. A loop that
  // tested Next with SUCCEEDED would go on to use a pointer that was never filled, so only S_OK
  // may count as a pin.
  for (const Case& c : {Case{"pins run out", S_FALSE}, Case{"enumerator fails", E_FAIL},
                        Case{"enumerator answers another success", VFW_S_NO_MORE_ITEMS}}) {
    FakePin in1(PINDIR_INPUT), in2(PINDIR_INPUT);
    FakeFilter filter({&in1, &in2}, c.end_result);
    EXPECT_EQ(FindPinByDirection(&filter, PINDIR_OUTPUT), nullptr) << c.what;
    EXPECT_EQ(in1.refs, 0) << c.what;
    EXPECT_EQ(in2.refs, 0) << c.what;
    // The last pin was asked exactly once, so the search went through the whole list and did not
    // start over.
    EXPECT_EQ(in2.direction_queries, 1) << c.what;
    EXPECT_EQ(filter.enum_.refs, 0) << c.what;
  }
}

TEST(FindPinByDirection, PinThatCannotTellItsDirectionIsPassedOver) {
  // The broken pin stores the wanted direction but never reports it, so a lookup that stopped at
  // the first error, or matched regardless of it, would fail here.
  FakePin broken(PINDIR_OUTPUT, E_FAIL), out(PINDIR_OUTPUT);
  FakeFilter filter({&broken, &out});
  IPin* found = FindPinByDirection(&filter, PINDIR_OUTPUT);
  EXPECT_EQ(found, &out);
  EXPECT_EQ(broken.refs, 0);
  found->Release();
}

TEST(FindPinByDirection, FilterWithoutPinsOrEnumeration_Null) {
  FakeFilter empty({});
  EXPECT_EQ(FindPinByDirection(&empty, PINDIR_INPUT), nullptr);
  EXPECT_EQ(empty.enum_.refs, 0);

  // The filter does have a matching pin, so the null result below can come only from EnumPins
  // failing.
  FakePin out(PINDIR_OUTPUT);
  FakeFilter cannot_enumerate({&out}, S_FALSE, E_OUTOFMEMORY);
  EXPECT_EQ(FindPinByDirection(&cannot_enumerate, PINDIR_OUTPUT), nullptr);
  EXPECT_EQ(out.refs, 0);

  // A null filter is a permitted argument and gives null, like a search without a match.
  EXPECT_EQ(FindPinByDirection(nullptr, PINDIR_OUTPUT), nullptr);
}

}  // namespace
