// Graph building: Connect directly and through registered intermediate filters, its failure
// codes, and AddSourceFilter's dispatch to registered source filters. The registry's own
// intermediate and source classes are set aside so only the fakes here take part.
#include <gtest/gtest.h>

#include "fixtures/fake_filter.h"
#include "fixtures/graph_harness.h"

namespace {

// The members are destroyed in reverse order: the graph goes first, then the filters in held_,
// then the two registry guards, and the apartment last, so COM objects are gone before the
// apartment is. TearDown runs before any of that, so the fake classes are revoked while the
// registry's own classes are still set aside.
class FilterGraphConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_ = MakeGraph();
    ASSERT_TRUE(graph_);
    // The returned count is dropped on purpose: it clears what earlier tests left behind, so the
    // next reading covers only this test.
    TakeFakeIntermediatesCreated();
  }

  void TearDown() override {
    for (const CLSID& clsid : registered_) CoRevokeClassEntry(clsid);
  }

  // Builds a fake whose pins accept one subtype and offer one subtype. held_ gets its entry before
  // AddFilter runs, so the raw pointer returned here stays usable until held_ is cleared, whatever
  // the graph does with the filter. The check is an EXPECT because a gtest ASSERT cannot be used
  // in a function that returns a value.
  CFakeFilter* Add(const char16_t* name, int inputs, int outputs, GUID accepts, GUID offers) {
    FakeFilterConfig config;
    config.inputs = inputs;
    config.outputs = outputs;
    config.accepts = {accepts};
    config.offers = {offers};
    auto* filter = new CFakeFilter(config);
    held_.emplace_back(filter->AsFilter());
    EXPECT_EQ(graph_->AddFilter(filter, name), S_OK);
    return filter;
  }

  // The new class id is kept in registered_ so that it can be revoked later. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void Register(const char* name, const GUID& accepts, const GUID& offers, DWORD merit) {
    const CLSID clsid = RegisterFakeIntermediate(name, accepts, offers, merit);
    ASSERT_NE(clsid, GUID_NULL);
    registered_.push_back(clsid);
  }

  // The filter an upstream pin's connection leads to.
  ComPtr<IBaseFilter> Downstream(IPin* out) {
    // An unconnected pin gives an empty pointer, which ends the chain walk in the intermediates
    // test.
    ComPtr<IPin> peer = PeerOf(out);
    if (!peer) return {};
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    // QueryPinInfo hands out pFilter with a reference already added, so it is adopted here; taking
    // another reference would leak the filter.
    return ComPtr<IBaseFilter>::Adopt(info.pFilter);
  }

  ScopedApartment apartment_;
  RegistryRoleAside intermediates_{CLASS_ROLE_INTERMEDIATE_FILTER};
  RegistryRoleAside sources_{CLASS_ROLE_SOURCE_FILTER};
  std::vector<CLSID> registered_;
  std::vector<ComPtr<IBaseFilter>> held_;
  ComPtr<IGraphBuilder> graph_;
};

TEST_F(FilterGraphConnectTest, Connect_DirectWhenThePinsAgree) {
  // This class could take the source's type, so the zero count at the end shows that a direct fit
  // is used without even creating an intermediate.
  Register("A to B", FAKESUBTYPE_A, FAKESUBTYPE_B, 0x600000);
  CFakeFilter* source = Add(u"Source", 0, 1, FAKESUBTYPE_A, FAKESUBTYPE_A);
  CFakeFilter* sink = Add(u"Sink", 1, 0, FAKESUBTYPE_A, FAKESUBTYPE_A);
  ASSERT_EQ(graph_->Connect(source->Output(0), sink->Input(0)), S_OK);
  EXPECT_EQ(PeerOf(source->Output(0)).get(), sink->Input(0));
  EXPECT_EQ(TakeFakeIntermediatesCreated(), 0);
}

// Each line: the intermediate classes registered (accepts, offers, merit), what the sink takes,
// and the chain of filter names expected from source to sink.
struct ChainCase {
  const char* name;
  struct Intermediate {
    const char* name;
    GUID accepts;
    GUID offers;
    DWORD merit;
  };
  std::vector<Intermediate> registered;
  // Intermediates only, in order from the source; the source and the sink are left out.
  std::vector<std::u16string> chain;
  // Counts every intermediate instance made during Connect, including those removed again, so it
  // can exceed the length of the chain.
  int created;
};

TEST_F(FilterGraphConnectTest, Connect_ThroughRegisteredIntermediates) {
  // In "two in a row" A to C has the higher merit and takes the source's A, but its C does not
  // suit the sink, so C to B is added beneath it: two instances. That count leaves no room for a
  // second A to C tried under the first.
  const ChainCase cases[] = {
      {"one intermediate", {{"A to B", FAKESUBTYPE_A, FAKESUBTYPE_B, 0x600000}}, {u"A to B"}, 1},
      {"higher merit that leads nowhere is tried first and removed",
       {{"A to B", FAKESUBTYPE_A, FAKESUBTYPE_B, 0x400000}, {"A to C", FAKESUBTYPE_A, FAKESUBTYPE_C, 0x800000}},
       {u"A to B"},
       3},  // A to C, then (under it) A to B again cannot take C, then A to B
      {"two in a row",
       {{"C to B", FAKESUBTYPE_C, FAKESUBTYPE_B, 0x400000}, {"A to C", FAKESUBTYPE_A, FAKESUBTYPE_C, 0x800000}},
       {u"A to C", u"C to B"},
       2},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts afresh: the old graph is replaced while held_ still keeps its filters, then
    // the filters and the previous case's classes go. Without the revocation, leftover classes
    // would join the search and change both the chain and the count.
    graph_ = MakeGraph();
    held_.clear();
    for (const CLSID& clsid : registered_) CoRevokeClassEntry(clsid);
    registered_.clear();
    for (const auto& i : c.registered) Register(i.name, i.accepts, i.offers, i.merit);
    TakeFakeIntermediatesCreated();

    CFakeFilter* source = Add(u"Source", 0, 1, FAKESUBTYPE_A, FAKESUBTYPE_A);
    CFakeFilter* sink = Add(u"Sink", 1, 0, FAKESUBTYPE_B, FAKESUBTYPE_B);
    ASSERT_EQ(graph_->Connect(source->Output(0), sink->Input(0)), S_OK);

    std::vector<std::u16string> chain;
    ComPtr<IBaseFilter> next = Downstream(source->Output(0));
    // The walk ends at the sink or at the first unconnected output. In the second case next is
    // empty, and the comparison with the sink after the loop fails.
    while (next && next.get() != sink->AsFilter()) {
      chain.push_back(FilterName(next.get()));
      ComPtr<IPin> out;
      ASSERT_EQ(next->FindPin(u"Out0", out.put()), S_OK);
      next = Downstream(out.get());
    }
    EXPECT_EQ(next.get(), sink->AsFilter());
    EXPECT_EQ(chain, c.chain);
    // The two extra filters are the source and the sink. In the merit case three intermediates are
    // created but the graph must hold 1 + 2 = 3 filters, which shows that the rejected ones were
    // taken out.
    EXPECT_EQ(GraphFilters(graph_.get()).size(), c.chain.size() + 2);
    EXPECT_EQ(TakeFakeIntermediatesCreated(), c.created);
  }
}

TEST_F(FilterGraphConnectTest, Connect_NothingFitsGivesTheDirectAttemptsCodeAndLeavesNoIntermediate) {
  Register("A to C", FAKESUBTYPE_A, FAKESUBTYPE_C, 0x600000);
  CFakeFilter* source = Add(u"Source", 0, 1, FAKESUBTYPE_A, FAKESUBTYPE_A);
  CFakeFilter* sink = Add(u"Sink", 1, 0, FAKESUBTYPE_B, FAKESUBTYPE_B);
  EXPECT_EQ(graph_->Connect(source->Output(0), sink->Input(0)), VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_FALSE(PeerOf(source->Output(0)));
  EXPECT_FALSE(PeerOf(sink->Input(0)));
  EXPECT_EQ(GraphFilters(graph_.get()).size(), 2u);
  // One instance shows that the intermediate really was tried before Connect gave up, so the two
  // filters counted above are the result of a removal.
  EXPECT_EQ(TakeFakeIntermediatesCreated(), 1);
}

TEST_F(FilterGraphConnectTest, Connect_RefusesPinsItCannotJoin) {
  CFakeFilter* source = Add(u"Source", 0, 2, FAKESUBTYPE_A, FAKESUBTYPE_A);
  CFakeFilter* sink = Add(u"Sink", 2, 0, FAKESUBTYPE_A, FAKESUBTYPE_A);
  // Held by the test but never added to the graph, so its pin is free and faces the right way, and
  // membership is the only thing wrong with it.
  auto* stranger = new CFakeFilter(FakeFilterConfig{"stranger", 1, 0});
  held_.emplace_back(stranger->AsFilter());
  ASSERT_EQ(graph_->Connect(source->Output(0), sink->Input(0)), S_OK);

  // The refusals below use pins that are otherwise fit, so each code has one cause: first a busy
  // output with a free input, then a free output with a busy input, then two free pins in swapped
  // order.
  EXPECT_EQ(graph_->Connect(source->Output(0), sink->Input(1)), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(graph_->Connect(source->Output(1), sink->Input(0)), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(graph_->Connect(sink->Input(1), source->Output(1)), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(graph_->Connect(source->Output(1), stranger->Input(0)), VFW_E_NOT_IN_GRAPH);
  EXPECT_EQ(graph_->Connect(nullptr, sink->Input(1)), E_POINTER);
  EXPECT_EQ(graph_->ConnectDirect(source->Output(1), stranger->Input(0), nullptr), VFW_E_NOT_IN_GRAPH);

  auto control = Query<IMediaControl>(graph_.get(), IID_IMediaControl);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  // The same pair connects after Stop, so the paused state is the only reason for this refusal.
  EXPECT_EQ(graph_->Connect(source->Output(1), sink->Input(1)), VFW_E_NOT_STOPPED);
  control->Stop();
  EXPECT_EQ(graph_->Connect(source->Output(1), sink->Input(1)), S_OK);
}

TEST_F(FilterGraphConnectTest, Reconnect_JoinsThePairAgain) {
  CFakeFilter* source = Add(u"Source", 0, 1, FAKESUBTYPE_A, FAKESUBTYPE_A);
  CFakeFilter* sink = Add(u"Sink", 1, 0, FAKESUBTYPE_A, FAKESUBTYPE_A);
  // Reconnect is given just one pin and has to find the other through the existing connection, so
  // it fails while there is none.
  EXPECT_EQ(graph_->Reconnect(sink->Input(0)), VFW_E_NOT_CONNECTED);
  ASSERT_EQ(graph_->ConnectDirect(source->Output(0), sink->Input(0), nullptr), S_OK);
  EXPECT_EQ(graph_->Reconnect(sink->Input(0)), S_OK);
  EXPECT_EQ(PeerOf(source->Output(0)).get(), sink->Input(0));
  EXPECT_EQ(PeerOf(sink->Input(0)).get(), source->Output(0));
}

// A file source whose Load answers what its class was registered with.
class CFakeFileSource : public CFakeFilter, public IFileSourceFilter {
 public:
  CFakeFileSource(HRESULT answer, int tag) : CFakeFilter(FakeFilterConfig{"file source", 0, 1}), answer_(answer), tag_(tag) {}
  // Both bases derive from IUnknown; the macro supplies one set of IUnknown methods for the two,
  // which forward to the object's owner.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The cast selects the IFileSourceFilter part of the object, whose vtable differs from that of
    // the filter part. Other interfaces are left to the base class.
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CFakeFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  // The name is recorded whatever the answer is, so Loaded tells what the graph passed in.
  HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override {
    loaded_ = pszFileName;
    return answer_;
  }
  HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override { return E_NOTIMPL; }
  int Tag() const { return tag_; }
  const std::u16string& Loaded() const { return loaded_; }

 private:
  HRESULT answer_;
  int tag_;
  std::u16string loaded_;
};

// The creators are plain function pointers and cannot carry data, so each reads its answer from
// here by slot. An answer must be set before the graph creates the class.
HRESULT sourceAnswers[3];
template <int Slot>
HRESULT CreateFakeFileSource(IUnknown* outer, REFIID riid, void** ppv) {
  auto* source = new CFakeFileSource(sourceAnswers[Slot], Slot);
  // This temporary reference keeps the object alive during the query. The release afterwards
  // leaves the caller's reference as the only one, or destroys the object if the query failed.
  source->NonDelegatingAddRef();
  const HRESULT hr = source->NonDelegatingQueryInterface(riid, ppv);
  source->NonDelegatingRelease();
  return hr;
}
HRESULT CreateNonSource(IUnknown* outer, REFIID riid, void** ppv) {
  auto* filter = new CFakeFilter(FakeFilterConfig{});
  filter->NonDelegatingAddRef();
  const HRESULT hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}
// With three creators and three answers, a SourceCase can list at most three candidates.
constexpr ClassCreateFn kSourceCreators[3] = {&CreateFakeFileSource<0>, &CreateFakeFileSource<1>,
                                              &CreateFakeFileSource<2>};
// The last byte is slot + 1, so slots 0 to 2 give 1 to 3 and stay clear of the 0x10 used by
// kNonSourceClsid.
CLSID SourceClsid(int slot) { return {0x6661F11E, 0x0004, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(slot + 1)}}; }
constexpr CLSID kNonSourceClsid = {0x6661F11E, 0x0004, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x10}};

// Each line: the answers of the registered candidates from highest merit down, the result,
// and which candidate (by position) ends up in the graph (-1: none).
struct SourceCase {
  const char* name;
  std::vector<HRESULT> answers;
  bool nonSourceOnTop;
  HRESULT result;
  int loaded;
};

TEST_F(FilterGraphConnectTest, AddSourceFilter_TakesTheFirstThatLoadsOrTheMostTellingFailure) {
  const HRESULT notFound = HresultFromWin32(ERROR_FILE_NOT_FOUND);
  // VFW_E_UNKNOWN_FILE_TYPE gives way to any other failure, even one from a candidate of lower
  // merit, as in "missing file". Among the others the highest merit decides: the invalid format at
  // 0x900000 beats the unsupported stream at 0x8FFFFE.
  const SourceCase cases[] = {
      {"the first that loads wins", {VFW_E_UNKNOWN_FILE_TYPE, S_OK, S_OK}, false, S_OK, 1},
      {"a class without IFileSourceFilter is passed over", {S_OK}, true, S_OK, 0},
      {"missing file", {VFW_E_UNKNOWN_FILE_TYPE, notFound}, false, notFound, -1},
      {"highest telling failure",
       {VFW_E_INVALID_FILE_FORMAT, VFW_E_UNKNOWN_FILE_TYPE, VFW_E_UNSUPPORTED_STREAM},
       false,
       VFW_E_INVALID_FILE_FORMAT,
       -1},
      {"nobody knows the file", {VFW_E_UNKNOWN_FILE_TYPE, VFW_E_UNKNOWN_FILE_TYPE}, false, VFW_E_UNKNOWN_FILE_TYPE, -1},
      {"no candidate at all", {}, false, VFW_E_CANNOT_LOAD_SOURCE_FILTER, -1},
      {"only a class that is no source", {}, true, VFW_E_CANNOT_LOAD_SOURCE_FILTER, -1},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    graph_ = MakeGraph();
    for (size_t i = 0; i < c.answers.size(); ++i) {
      sourceAnswers[i] = c.answers[i];
      // Merit falls by one per position, so the order of the answers is the order of trial. The
      // class that is no source gets 0xA00000 and so comes before them all.
      CoRegisterClassEntry(ClassEntry{SourceClsid(static_cast<int>(i)), "fake file source", kSourceCreators[i],
                                      CLASS_ROLE_SOURCE_FILTER, static_cast<DWORD>(0x900000 - i)});
    }
    if (c.nonSourceOnTop) {
      CoRegisterClassEntry(ClassEntry{kNonSourceClsid, "no source", &CreateNonSource, CLASS_ROLE_SOURCE_FILTER, 0xA00000});
    }

    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(graph_->AddSourceFilter(u"/movies/clip.avi", u"Source", filter.put()), c.result);
    if (c.loaded >= 0) {
      ASSERT_TRUE(filter);
      auto* source = static_cast<CFakeFileSource*>(filter.get());
      EXPECT_EQ(source->Tag(), c.loaded);
      EXPECT_EQ(source->Loaded(), u"/movies/clip.avi");
      EXPECT_EQ(FilterName(filter.get()), u"Source");
      EXPECT_EQ(GraphFilters(graph_.get()).size(), 1u);
    } else {
      EXPECT_FALSE(filter);
      EXPECT_TRUE(GraphFilters(graph_.get()).empty());
    }
    // These classes are not in registered_, so TearDown would not revoke them, and the next case
    // uses the same ids again.
    for (size_t i = 0; i < c.answers.size(); ++i) CoRevokeClassEntry(SourceClsid(static_cast<int>(i)));
    CoRevokeClassEntry(kNonSourceClsid);
  }
}

TEST_F(FilterGraphConnectTest, AddSourceFilter_NamesTheFilterAfterTheFileWithoutAName) {
  sourceAnswers[0] = S_OK;
  // Any merit will do here, as this is the only candidate.
  CoRegisterClassEntry(ClassEntry{SourceClsid(0), "fake file source", kSourceCreators[0], CLASS_ROLE_SOURCE_FILTER, 1});
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(graph_->AddSourceFilter(u"clip.avi", nullptr, filter.put()), S_OK);
  EXPECT_EQ(FilterName(filter.get()), u"clip.avi");
  EXPECT_EQ(graph_->AddSourceFilter(nullptr, u"Source", filter.put()), E_POINTER);
  EXPECT_EQ(graph_->AddSourceFilter(u"clip.avi", u"Source", nullptr), E_POINTER);
  CoRevokeClassEntry(SourceClsid(0));
}

}  // namespace
