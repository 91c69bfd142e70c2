// The graph manager's filter list and state control, on fake filters that log what they are
// told: naming, references, removal, enumeration, the order state changes travel in, the
// answers of Pause and GetState, renderer counting and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "fixtures/fake_filter.h"
#include "fixtures/graph_harness.h"

namespace {

using Log = std::vector<std::string>;

// Fixture for graph tests on fake filters. The fakes write to the one log_, so a single list shows
// the order in which calls reached different filters. The test keeps its own reference to each
// fake, which makes the counts readable: 2 means the test and the graph hold it, 1 means the graph
// has let go.
class FilterGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_ = MakeGraph();
    ASSERT_TRUE(graph_);
    control_ = Query<IMediaControl>(graph_.get(), IID_IMediaControl);
    event_ = Query<IMediaEvent>(graph_.get(), IID_IMediaEvent);
    ASSERT_TRUE(control_ && event_);
  }

  // A fake filter held by the test (one reference) and, when named, added to the graph.
  CFakeFilter* Add(const std::string& name, int inputs, int outputs, bool rendererFlag = false) {
    FakeFilterConfig config;
    config.name = name;
    config.inputs = inputs;
    config.outputs = outputs;
    config.rendererFlag = rendererFlag;
    config.log = &log_;
    auto* filter = new CFakeFilter(config);
    // The test's reference is taken before AddFilter, so the raw pointer returned here stays
    // usable after the graph drops its own.
    held_.emplace_back(filter->AsFilter());
    // Widens character by character, which is right for ASCII names only.
    std::u16string wide(name.begin(), name.end());
    // SUCCEEDED rather than S_OK, because a name already taken answers with the success code
    // VFW_S_DUPLICATE_NAME.
    EXPECT_TRUE(SUCCEEDED(graph_->AddFilter(filter, wide.c_str())));
    return filter;
  }

  // A failed ASSERT here leaves only this helper; the test that called it is marked failed but
  // runs on.
  void Link(CFakeFilter* from, int output, CFakeFilter* to, int input) {
    ASSERT_EQ(graph_->ConnectDirect(from->Output(output), to->Input(input), nullptr), S_OK);
  }

  // Members are destroyed in reverse order: the graph's interfaces go first, then the held fakes,
  // then the log they write to, and the apartment last, so COM objects are released while it still
  // exists.
  ScopedApartment apartment_;
  StateLog log_;
  std::vector<ComPtr<IBaseFilter>> held_;  // released after the graph (declared before it)
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEvent> event_;
};

TEST_F(FilterGraphTest, AddFilter_NamesJoinsAndHoldsOneReference) {
  auto* filter = new CFakeFilter(FakeFilterConfig{});
  ComPtr<IBaseFilter> mine(filter->AsFilter());
  ASSERT_EQ(RefCount(filter->AsFilter()), 1u);

  ASSERT_EQ(graph_->AddFilter(filter, u"Renderer"), S_OK);
  bool inGraph = false;
  EXPECT_EQ(FilterName(filter, &inGraph), u"Renderer");
  EXPECT_TRUE(inGraph);
  EXPECT_EQ(RefCount(filter->AsFilter()), 2u);
  // A filter already in the graph is refused even under a new name. The count of 1 after the
  // single removal below shows that the refusal left no extra reference behind.
  EXPECT_EQ(graph_->AddFilter(filter, u"Again"), E_INVALIDARG);
  EXPECT_EQ(graph_->AddFilter(nullptr, u"None"), E_POINTER);

  ASSERT_EQ(graph_->RemoveFilter(filter), S_OK);
  FilterName(filter, &inGraph);
  EXPECT_FALSE(inGraph);
  EXPECT_EQ(RefCount(filter->AsFilter()), 1u);
  EXPECT_EQ(graph_->RemoveFilter(filter), VFW_E_NOT_FOUND);
}

TEST_F(FilterGraphTest, AddFilter_TakenNameGetsSuffix) {
  // Longer than a filter name may be. With MAX_FILTER_NAME at 128, the first add keeps 127
  // characters, leaving room for the terminator; the second keeps 122 and adds the five of "
  // 0001", again 127.
  const std::u16string longName(200, u'x');
  struct Case {
    std::u16string requested;
    const char16_t* requestedPtr;
    std::u16string expected;
    HRESULT status;
  };
  // The rows depend on their order: each filter stays in the graph, so a later row meets the names
  // taken by the earlier ones.
  const Case cases[] = {
      {u"Renderer", nullptr, u"Renderer", S_OK},
      {u"Renderer", nullptr, u"Renderer 0001", VFW_S_DUPLICATE_NAME},
      {u"Renderer", nullptr, u"Renderer 0002", VFW_S_DUPLICATE_NAME},
      {u"", nullptr, u"Filter", S_OK},  // null name
      {u"", nullptr, u"Filter 0001", VFW_S_DUPLICATE_NAME},
      {longName, nullptr, longName.substr(0, MAX_FILTER_NAME - 1), S_OK},
      {longName, nullptr, longName.substr(0, MAX_FILTER_NAME - 6) + u" 0001", VFW_S_DUPLICATE_NAME},
  };
  for (const Case& c : cases) {
    auto* filter = new CFakeFilter(FakeFilterConfig{});
    held_.emplace_back(filter->AsFilter());
    const LPCWSTR name = c.requested.empty() ? nullptr : c.requested.c_str();
    EXPECT_EQ(graph_->AddFilter(filter, name), c.status);
    EXPECT_EQ(FilterName(filter), c.expected);
    ComPtr<IBaseFilter> found;
    // Looking up the expected name and comparing pointers shows that the cut or suffixed name is
    // the one the graph searches by.
    ASSERT_EQ(graph_->FindFilterByName(c.expected.c_str(), found.put()), S_OK);
    EXPECT_EQ(found.get(), filter->AsFilter());
  }
  ComPtr<IBaseFilter> missing;
  EXPECT_EQ(graph_->FindFilterByName(u"Renderer 0003", missing.put()), VFW_E_NOT_FOUND);
  EXPECT_FALSE(missing);
}

TEST_F(FilterGraphTest, RemoveFilter_DisconnectsBothSidesOfEveryPin) {
  CFakeFilter* source = Add("source", 0, 1);
  CFakeFilter* middle = Add("middle", 1, 1);
  CFakeFilter* sink = Add("sink", 1, 0);
  Link(source, 0, middle, 0);
  Link(middle, 0, sink, 0);

  // Removing the middle filter has to clear four pin ends: its own two, and the peers in source
  // and sink, which stay in the graph.
  ASSERT_EQ(graph_->RemoveFilter(middle), S_OK);
  EXPECT_FALSE(PeerOf(source->Output(0)));
  EXPECT_FALSE(PeerOf(middle->Input(0)));
  EXPECT_FALSE(PeerOf(middle->Output(0)));
  EXPECT_FALSE(PeerOf(sink->Input(0)));
  EXPECT_EQ(GraphFilters(graph_.get()).size(), 2u);
  // The pins hold no references on each other any more: only the test's and the graph's.
  EXPECT_EQ(RefCount(source->AsFilter()), 2u);
  EXPECT_EQ(RefCount(middle->AsFilter()), 1u);
}

TEST_F(FilterGraphTest, RemoveFilter_StopsARunningGraphFirst) {
  CFakeFilter* source = Add("source", 0, 1);
  CFakeFilter* sink = Add("sink", 1, 0);
  Link(source, 0, sink, 0);
  ASSERT_EQ(control_->Run(), S_OK);
  // Drops the entries from Run so that the next Take holds only what the removal causes.
  log_.Take();

  ASSERT_EQ(graph_->RemoveFilter(sink), S_OK);
  // Both filters are stopped, not just the one being removed, and the sink gets its Stop before it
  // leaves.
  EXPECT_EQ(log_.Take(), (Log{"source.Stop", "sink.Stop"}));
  OAFilterState state;
  control_->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_FALSE(PeerOf(source->Output(0)));
}

TEST_F(FilterGraphTest, EnumFilters_GoesOutOfSyncWhenTheListChanges) {
  Add("one", 0, 0);
  Add("two", 0, 0);
  ComPtr<IEnumFilters> filterEnum;
  ASSERT_EQ(graph_->EnumFilters(filterEnum.put()), S_OK);
  IBaseFilter* filters[3] = {};
  ULONG fetched = 0;
  // Asking for three when two exist returns S_FALSE with the two delivered. Each carries a
  // reference the caller must release.
  EXPECT_EQ(filterEnum->Next(3, filters, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) filters[i]->Release();

  Add("three", 0, 0);
  ASSERT_EQ(filterEnum->Reset(), S_OK);
  ComPtr<IEnumFilters> clone;
  // Cloned while the enumerator is in step with the list, so adding the fourth filter puts both
  // out of step.
  ASSERT_EQ(filterEnum->Clone(clone.put()), S_OK);
  Add("four", 0, 0);
  EXPECT_EQ(filterEnum->Next(1, filters, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(clone->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  ASSERT_EQ(filterEnum->Reset(), S_OK);
  // After Reset the enumerator sees all four filters; skipping exactly four succeeds and leaves
  // nothing for Next.
  EXPECT_EQ(filterEnum->Skip(4), S_OK);
  EXPECT_EQ(filterEnum->Next(1, filters, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

// Fakes added in upstream order A -> B -> C plus a branch B -> D, so the order cannot come
// from the order they were added in.
TEST_F(FilterGraphTest, StateChanges_ReachFiltersInTheOrderThatLosesNothing) {
  CFakeFilter* d = Add("D", 1, 0);
  CFakeFilter* b = Add("B", 1, 2);
  CFakeFilter* a = Add("A", 0, 1);
  CFakeFilter* c = Add("C", 1, 0);
  Link(a, 0, b, 0);
  Link(b, 0, c, 0);
  Link(b, 1, d, 0);
  // An entry that is not in the log gets the log's size as its position, so it counts as later
  // than any entry found.
  auto position = [](const Log& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  // Every line: each filter below the other in the graph is told first (downstream first), or
  // last (upstream first).
  auto expectDownstreamFirst = [&](const Log& log, const char* method) {
    const std::string m = std::string(".") + method;
    EXPECT_LT(position(log, "C" + m), position(log, "B" + m));
    EXPECT_LT(position(log, "D" + m), position(log, "B" + m));
    EXPECT_LT(position(log, "B" + m), position(log, "A" + m));
  };

  ASSERT_EQ(control_->Run(), S_OK);  // from stopped: pauses first
  Log log = log_.Take();
  // Four filters, each paused and then run, make eight entries; splitting them at four checks that
  // every Pause comes before the first Run.
  ASSERT_EQ(log.size(), 8u);
  expectDownstreamFirst(Log(log.begin(), log.begin() + 4), "Pause");
  expectDownstreamFirst(Log(log.begin() + 4, log.end()), "Run");
  // Running a graph that already runs succeeds without telling the filters again.
  EXPECT_EQ(control_->Run(), S_OK);
  EXPECT_TRUE(log_.Take().empty());

  ASSERT_EQ(control_->Stop(), S_OK);  // from running: upstream first
  log = log_.Take();
  ASSERT_EQ(log.size(), 4u);
  // Only A and B have fixed places. C and D are both fed by B, so either may be stopped first.
  EXPECT_EQ(log[0], "A.Stop");
  EXPECT_EQ(log[1], "B.Stop");

  ASSERT_EQ(control_->Pause(), S_OK);
  log_.Take();
  ASSERT_EQ(control_->Stop(), S_OK);  // from paused: downstream first
  expectDownstreamFirst(log_.Take(), "Stop");
}

// One answer given by the sink's state query, and what the graph's Pause and GetState make of it.
struct StateAnswerCase {
  const char* name;
  HRESULT filterAnswer;
  HRESULT pauseResult;
  HRESULT getStateResult;
};

TEST_F(FilterGraphTest, PauseAndGetState_AnswerAsTheFiltersSay) {
  // Pause reports only whether the graph is still settling: an intermediate answer becomes
  // S_FALSE, while a filter that cannot cue or fails still gives S_OK. Those two answers come out
  // through GetState.
  const StateAnswerCase cases[] = {
      {"settled", S_OK, S_OK, S_OK},
      {"renderer waits for its first sample", VFW_S_STATE_INTERMEDIATE, S_FALSE, VFW_S_STATE_INTERMEDIATE},
      {"paused but cannot cue", VFW_S_CANT_CUE, S_OK, VFW_S_CANT_CUE},
      {"filter fails", E_FAIL, S_OK, E_FAIL},
  };
  CFakeFilter* source = Add("source", 0, 1);
  CFakeFilter* sink = Add("sink", 1, 0);
  Link(source, 0, sink, 0);
  for (const StateAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    sink->SetStateAnswer(c.filterAnswer);
    EXPECT_EQ(control_->Pause(), c.pauseResult);
    OAFilterState state = -1;
    // The intermediate case never settles, so the 20 ms limit ends its wait. The state is filled
    // in as paused in every case, even when the call returns E_FAIL.
    EXPECT_EQ(control_->GetState(20, &state), c.getStateResult);
    EXPECT_EQ(state, State_Paused);
    // Returns the graph to stopped so that the next case pauses from the same starting point.
    control_->Stop();
  }
}

TEST_F(FilterGraphTest, GetState_WaitsUntilTheFiltersSettle) {
  CFakeFilter* source = Add("source", 0, 1);
  CFakeFilter* sink = Add("sink", 1, 0);
  Link(source, 0, sink, 0);
  sink->SetStateAnswer(VFW_S_STATE_INTERMEDIATE);
  ASSERT_EQ(control_->Pause(), S_FALSE);
  // Settles the sink after about 30 ms, far inside the 10000 ms limit, so the S_OK below comes
  // from settling and not from the time running out.
  std::thread settler([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sink->Settle();
  });
  OAFilterState state = -1;
  EXPECT_EQ(control_->GetState(10000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  settler.join();
  EXPECT_EQ(control_->GetState(0, nullptr), E_POINTER);
}

// Renderers are the filters with inputs and no outputs, or that say they are one, and only
// those something feeds.
TEST_F(FilterGraphTest, WaitForCompletion_EndsWhenEveryConnectedRendererReported) {
  // Of these four filters two count as renderers: the plain one has an input and no output, the
  // flagged one has an output but says it is a renderer. The unfed one is not connected, so
  // completion must not wait for it.
  CFakeFilter* source = Add("source", 0, 2);
  CFakeFilter* plain = Add("plain renderer", 1, 0);
  CFakeFilter* flagged = Add("flagged renderer", 1, 1, true);
  Add("unfed renderer", 1, 0);
  Link(source, 0, plain, 0);
  Link(source, 1, flagged, 0);
  auto sink = Query<IMediaEventSink>(graph_.get(), IID_IMediaEventSink);
  ASSERT_TRUE(sink);

  LONG code = 0;
  // Waiting on a graph that is not running is refused at once, not treated as a timeout.
  EXPECT_EQ(event_->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
  ASSERT_EQ(control_->Run(), S_OK);
  // The second parameter names the renderer that finished. With one of two reported, the wait
  // below times out with E_ABORT.
  sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(plain->AsFilter()));
  EXPECT_EQ(event_->WaitForCompletion(20, &code), E_ABORT);
  std::thread renderer(
      [&] { sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(flagged->AsFilter())); });
  EXPECT_EQ(event_->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  renderer.join();

  // A stop forgets the completion.
  control_->Stop();
  // Neither renderer reports in this second run, so a completion kept from the first would show up
  // as S_OK.
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(event_->WaitForCompletion(20, &code), E_ABORT);
}

TEST_F(FilterGraphTest, Release_StopsARunningGraphAndLetsEveryFilterGo) {
  CFakeFilter* source = Add("source", 0, 1);
  CFakeFilter* sink = Add("sink", 1, 0);
  Link(source, 0, sink, 0);
  ASSERT_EQ(control_->Run(), S_OK);
  log_.Take();
  // Each interface pointer keeps the graph alive, so teardown starts only when the last of the
  // three is released.
  control_.reset();
  event_.reset();
  graph_.reset();

  EXPECT_EQ(log_.Take(), (Log{"source.Stop", "sink.Stop"}));
  // Starts at the wrong answer, so FilterName has to clear it for the check to pass.
  bool inGraph = true;
  FilterName(sink, &inGraph);
  EXPECT_FALSE(inGraph);
  EXPECT_FALSE(PeerOf(source->Output(0)));
  EXPECT_EQ(RefCount(source->AsFilter()), 1u);
  EXPECT_EQ(RefCount(sink->AsFilter()), 1u);
}

TEST_F(FilterGraphTest, QueryInterface_AnswersTheManagersInterfaces) {
  const IID answered[] = {IID_IUnknown,   IID_IFilterGraph, IID_IGraphBuilder,   IID_IMediaControl,
                          IID_IMediaSeeking, IID_IMediaEvent, IID_IMediaEventSink};
  // COM identity rule: asking any interface of an object for IUnknown must give the same pointer,
  // so each answer is compared with this one.
  auto identity = Query<IUnknown>(graph_.get(), IID_IUnknown);
  for (const IID& iid : answered) {
    ComPtr<IUnknown> itf;
    ASSERT_EQ(graph_->QueryInterface(iid, itf.put_void()), S_OK);
    EXPECT_EQ(Query<IUnknown>(itf.get(), IID_IUnknown).get(), identity.get());
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(graph_->QueryInterface(IID_IPin, none.put_void()), E_NOINTERFACE);
  EXPECT_FALSE(none);

  ComPtr<IUnknown> aggregated;
  // Any non-null outer object asks for aggregation; the graph's own IUnknown simply serves as one.
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, identity.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             aggregated.put_void()),
            CLASS_E_NOAGGREGATION);
}

}  // namespace
