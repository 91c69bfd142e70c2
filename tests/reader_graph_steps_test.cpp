// nativeInit's steps and nativeRelease's order, against a scripted graph manager: the class
// registry's CLSID_FilterGraph entry is swapped for a fake whose every answer the test sets, so
// each step can be made to fail, the pause wait can be walked through its answers, and the
// releases can be logged. The sample grabber and null renderer are the real stock filters; the
// "source" the fake hands out is any filter with an output pin (a second ARGB32 transform).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "binding/native_methods.h"
#include "fixtures/jvm_fixture.h"
#include "platform/com/class_registry.h"
#include "platform/media/interfaces.h"
#include "platform/media/media_guids.h"
#include "reader/reader_status.h"
#include "reader/trans_argb32.h"

namespace {

constexpr const char* kReaderClass = "dolvek/varnesk2/filters/DSSampleGrabber";

// The graph manager's interfaces on one object, with scripted answers. Every call is logged by
// name; a step listed in fail answers that code instead of doing anything.
class ScriptedGraph : public IGraphBuilder, public IMediaControl, public IMediaSeeking, public IMediaEvent {
 public:
  // Keys must equal the logged text exactly, argument included, as in "AddFilter(Grabber)". A key
  // matches each call with that name, so "Connect" already fails at the first of the build's
  // connections.
  std::map<std::string, HRESULT> fail;
  std::vector<std::string> log;
  // Kept apart from fail because Pause drops a success code that Step returns; answers such as
  // S_FALSE can be scripted only here.
  HRESULT pauseAnswer = S_OK;
  // Must not be empty when GetState is called. Once the list is used up, its last answer repeats.
  std::vector<std::pair<HRESULT, OAFilterState>> stateAnswers;  // GetState answers in turn
  size_t stateCalls = 0;
  // Borrowed from the fixture, which holds its own reference; AddSourceFilter adds further ones
  // for the caller and the graph.
  IBaseFilter* sourceToHand = nullptr;
  std::vector<IBaseFilter*> held;  // AddFilter's references, given back by RemoveFilter
  // Set on each RemoveFilter call, even when the filter was not held, so a test can compare the
  // exact pointer it was given.
  IBaseFilter* removed = nullptr;
  GUID timeFormat = TIME_FORMAT_MEDIA_TIME;
  // One count for all four interfaces, so zero means that the reader has given back each pointer
  // it took to the graph. The object belongs to the fixture and is not deleted at zero.
  ULONG refs = 0;

  // Filters that were added but never removed still carry the graph's reference. The source can
  // stand in the list several times after repeated inits, with one reference for each entry.
  ~ScriptedGraph() {
    for (IBaseFilter* f : held) f->Release();
  }

  // The name is logged before the answer is looked up, so a failing step is also the last entry it
  // leaves in the log.
  HRESULT Step(const std::string& name) {
    log.push_back(name);
    auto it = fail.find(name);
    return it == fail.end() ? S_OK : it->second;
  }

  // IUnknown, shared by all four interfaces.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // This branch is not logged, so creating the graph leaves no entry and the log of an init
    // begins with AddSourceFilter.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder) {
      *ppv = static_cast<IGraphBuilder*>(this);
    } else if (riid == IID_IMediaControl) {
      // A scripted failure returns before AddRef with the pointer still null, so the count stays
      // balanced.
      if (HRESULT hr = Step("QueryInterface(IMediaControl)"); FAILED(hr)) return hr;
      *ppv = static_cast<IMediaControl*>(this);
    } else if (riid == IID_IMediaSeeking) {
      if (HRESULT hr = Step("QueryInterface(IMediaSeeking)"); FAILED(hr)) return hr;
      *ppv = static_cast<IMediaSeeking*>(this);
    } else if (riid == IID_IMediaEvent) {
      if (HRESULT hr = Step("QueryInterface(IMediaEvent)"); FAILED(hr)) return hr;
      *ppv = static_cast<IMediaEvent*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // The single override serves each base interface, so whichever pointer was handed out, the
    // same count goes up.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  // IFilterGraph / IGraphBuilder.
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    std::string n;
    // Each character is cut down to a char, which keeps plain ASCII filter names intact and lets
    // them be used as keys in fail.
    for (const WCHAR* c = name; *c; ++c) n += static_cast<char>(*c);
    // A refused filter is neither referenced nor held, so the caller's own reference is the only
    // one left to clean up.
    if (HRESULT hr = Step("AddFilter(" + n + ")"); FAILED(hr)) return hr;
    filter->AddRef();
    held.push_back(filter);
    return S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    // Logged directly and not through Step, so a removal shows up in the log but cannot be made to
    // fail by script.
    log.push_back("RemoveFilter");
    removed = filter;
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (*it == filter) {
        // Erasing invalidates the iterator, so the function returns from inside the loop. Just one
        // entry goes, with the one reference that belonged to it.
        held.erase(it);
        filter->Release();
        return S_OK;
      }
    }
    return VFW_E_NOT_FOUND;
  }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return S_OK; }
  // Reports success without joining the pins. Real filters in this graph therefore stay
  // unconnected, which is what ends an otherwise successful init at the grabber.
  HRESULT Connect(IPin* out, IPin* in) override { return Step("Connect"); }
  HRESULT Render(IPin*) override { return E_NOTIMPL; }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** filter) override {
    // On failure the output pointer is not written and no reference is taken.
    if (HRESULT hr = Step("AddSourceFilter"); FAILED(hr)) return hr;
    sourceToHand->AddRef();  // the caller's reference
    sourceToHand->AddRef();  // the graph's own
    held.push_back(sourceToHand);
    *filter = sourceToHand;
    return S_OK;
  }
  HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
  HRESULT Abort() override { return S_OK; }
  HRESULT ShouldOperationContinue() override { return S_OK; }

  // IMediaControl.
  HRESULT Run() override { return Step("Run"); }
  HRESULT Pause() override {
    // Only failures from the script end the call here; otherwise pauseAnswer decides whether the
    // reader has to wait.
    if (HRESULT hr = Step("Pause"); FAILED(hr)) return hr;
    return pauseAnswer;
  }
  HRESULT Stop() override { return Step("Stop"); }
  HRESULT GetState(LONG msTimeout, OAFilterState* state) override {
    log.push_back("GetState(" + std::to_string(msTimeout) + ")");
    // The index stops at the last answer. With three answers, calls one to five use entries 0, 1,
    // 2, 2, 2; with a single answer each call gets entry 0.
    const auto& answer = stateAnswers[std::min(stateCalls, stateAnswers.size() - 1)];
    ++stateCalls;
    *state = answer.second;
    return answer.first;
  }
  HRESULT StopWhenReady() override { return E_NOTIMPL; }

  // IMediaSeeking: durations of 2 s and 50 frames.
  HRESULT GetCapabilities(DWORD*) override { return E_NOTIMPL; }
  HRESULT CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
  HRESULT IsFormatSupported(const GUID*) override { return S_OK; }
  HRESULT QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
  HRESULT GetTimeFormat(GUID* format) override {
    *format = timeFormat;
    return S_OK;
  }
  HRESULT IsUsingTimeFormat(const GUID* format) override { return *format == timeFormat ? S_OK : S_FALSE; }
  HRESULT SetTimeFormat(const GUID* format) override {
    // The format becomes part of the step name, so a test can fail the switch to frames while the
    // switch to media time succeeds.
    const bool frames = *format == TIME_FORMAT_FRAME;
    if (HRESULT hr = Step(frames ? "SetTimeFormat(FRAME)" : "SetTimeFormat(MEDIA_TIME)"); FAILED(hr)) return hr;
    // Reached only on success; a refused format leaves the earlier one in force, and GetDuration
    // keeps answering in it.
    timeFormat = *format;
    return S_OK;
  }
  // The unit of the answer depends on the last accepted SetTimeFormat. Media time counts in 100 ns
  // units, so 20000000 units are 2 seconds; in frame format the answer is 50.
  HRESULT GetDuration(LONGLONG* duration) override {
    const bool frames = timeFormat == TIME_FORMAT_FRAME;
    if (HRESULT hr = Step(frames ? "GetDuration(FRAME)" : "GetDuration(MEDIA_TIME)"); FAILED(hr)) return hr;
    *duration = frames ? 50 : 20000000;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  HRESULT SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return Step("SetPositions"); }
  HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetRate(double) override { return E_NOTIMPL; }
  HRESULT GetRate(double*) override { return E_NOTIMPL; }
  HRESULT GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

  // IMediaEvent.
  HRESULT GetEventHandle(LONG_PTR*) override { return E_NOTIMPL; }
  HRESULT GetEvent(LONG*, LONG_PTR*, LONG_PTR*, LONG) override { return E_ABORT; }
  HRESULT WaitForCompletion(LONG, LONG* code) override {
    *code = EC_COMPLETE;
    return Step("WaitForCompletion");
  }
  HRESULT CancelDefaultHandling(LONG) override { return S_OK; }
  HRESULT RestoreDefaultHandling(LONG) override { return S_OK; }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
};

// The registry's create callback is a plain function with no context argument, so the current
// test's graph is reached through this global. It is valid only between SetUp and TearDown.
ScriptedGraph* g_graph = nullptr;

// Hands out the fixture's one graph each time instead of making a new object, so the test can
// script and inspect the same object that the reader uses.
HRESULT CreateScriptedGraph(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return g_graph->QueryInterface(riid, ppv);
}

class ReaderGraphStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = TestJniEnv();
    ASSERT_NE(nullptr, env_);
    for (const ClassEntry& entry : CoRegisteredClasses(0)) {
      if (entry.clsid == CLSID_FilterGraph) {
        // A copy has to be taken before the fake is registered under the same CLSID, or there
        // would be nothing to restore.
        saved_ = entry;
        hadEntry_ = true;
      }
    }
    source_ = new CTransARGB32(FALSE);
    // The fixture's own reference, given back in TearDown. It keeps the source alive while the
    // graph and the reader take and drop theirs.
    static_cast<IBaseFilter*>(source_)->AddRef();
    graph_.sourceToHand = source_;
    // A default that settles at once, so that GetState has an answer even in tests that do not
    // script the wait.
    graph_.stateAnswers = {{S_OK, State_Paused}};
    g_graph = &graph_;
    // Starting from the saved entry keeps its other members; only the class id, name and create
    // function are replaced. Without a saved entry the copy starts out value-initialized, which is
    // why the class id is set explicitly.
    ClassEntry fake = saved_;
    fake.clsid = CLSID_FilterGraph;
    fake.name = "scripted graph manager";
    fake.create = &CreateScriptedGraph;
    CoRegisterClassEntry(fake);
    reader_ = NewJavaObject(env_, kReaderClass);
  }
  void TearDown() override {
    // The reader goes first, because it may still hold references to the scripted graph and to
    // filters in it.
    if (reader_ != nullptr) Release();
    if (hadEntry_) {
      CoRegisterClassEntry(saved_);
    } else {
      // If there was no entry before the test, the fake is revoked, so later tests do not find a
      // create function that uses a null g_graph.
      CoRevokeClassEntry(CLSID_FilterGraph);
    }
    g_graph = nullptr;
    if (source_ != nullptr) static_cast<IBaseFilter*>(source_)->Release();
  }

  // The file need not exist, since the scripted AddSourceFilter ignores its name. The local
  // reference is deleted because tests call this in loops, and local references would otherwise
  // pile up in the JVM.
  HRESULT Init() {
    jstring path = env_->NewStringUTF("scripted.avi");
    const HRESULT hr = Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(env_, reader_, path, JNI_FALSE);
    env_->DeleteLocalRef(path);
    return hr;
  }
  void Release() { Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(env_, reader_); }
  jlong Field(const char* name) { return ReadLongField(env_, reader_, name); }
  // Checks both directions: a listed field must be non-zero and an unlisted one must be zero. An
  // empty list therefore means that everything was released.
  void ExpectSet(std::initializer_list<const char*> set, const std::string& when) {
    static const char* kFields[] = {"_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter",
                                    "_transARGB32",  "_nullRenderer",  "_mediaControl",  "_mediaSeeking",
                                    "_mediaEvent",   "_mediaType",     "_rotRegister",   "_buffer"};
    for (const char* name : kFields) {
      bool expected = false;
      for (const char* s : set) expected = expected || std::string(s) == name;
      EXPECT_EQ(expected, Field(name) != 0) << name << " when " << when;
    }
  }

  JNIEnv* env_ = nullptr;
  jobject reader_ = nullptr;
  ScriptedGraph graph_;
  ClassEntry saved_{};  // the real graph manager's entry, put back after the test
  bool hadEntry_ = false;
  CTransARGB32* source_ = nullptr;
};

TEST_F(ReaderGraphStepsTest, EachFailingStep_StopsWithItsCode_AndLeavesTheFieldsWrittenSoFar) {
  // The sign bit is set, so FAILED holds for it, and Init returning this same value shows that the
  // scripted step's code was passed on unchanged.
  const HRESULT code = static_cast<HRESULT>(0x80041234);
  struct Case {
    const char* step;
    std::initializer_list<const char*> fields;
  };
  // The rows follow the build order and show when each field is stored. The transform's field is
  // still zero when adding that filter fails, while the renderer's field is already set when
  // adding the renderer fails. A release after a partial build has to cope with both.
  const Case cases[] = {
      {"AddSourceFilter", {"_graphBuilder", "_grabberFilter", "_sampleGrabber"}},
      {"AddFilter(Grabber)", {"_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter"}},
      {"AddFilter(Transform to ARGB32)", {"_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter"}},
      {"Connect", {"_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter", "_transARGB32"}},
      {"AddFilter(Renderer)",
       {"_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter", "_transARGB32", "_nullRenderer"}},
      {"QueryInterface(IMediaSeeking)",
       {"_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter", "_transARGB32", "_nullRenderer",
        "_mediaControl"}},
      {"GetDuration(FRAME)",
       {"_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter", "_transARGB32", "_nullRenderer",
        "_mediaControl", "_mediaSeeking", "_mediaEvent"}},
      {"Pause",
       {"_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter", "_transARGB32", "_nullRenderer",
        "_mediaControl", "_mediaSeeking", "_mediaEvent"}},
  };
  for (const Case& c : cases) {
    // Replaces the whole map, so exactly one step fails in each round and the previous round's
    // failure is gone.
    graph_.fail = {{c.step, code}};
    graph_.log.clear();
    // A marker that no scripted duration gives, so an untouched field can be told from one that
    // was written.
    WriteLongField(env_, reader_, "_frameCount", -7);
    EXPECT_EQ(code, Init()) << c.step;
    ExpectSet(c.fields, c.step);
    if (std::string(c.step) == "GetDuration(FRAME)") {
      EXPECT_EQ(20000000, Field("_duration")) << "the duration was written before the failing step";
      EXPECT_EQ(-7, Field("_frameCount")) << "the frame count was not";
    }
    Release();
    ExpectSet({}, std::string("released after ") + c.step);
    // The graph may still hold filters at this point; the count covers only references on the
    // graph itself.
    EXPECT_EQ(0u, graph_.refs) << "every reference on the graph given back after " << c.step;
  }
}

TEST_F(ReaderGraphStepsTest, Init_RunsItsStepsInOrder_UpToTheUnconnectedGrabber) {
  // The scripted Connect joins nothing, so the real grabber has no connected type: the build
  // runs every step up to GetConnectedMediaType and stops there with the grabber's code.
  EXPECT_EQ(VFW_E_NOT_CONNECTED, Init());
  // Two connections are made before the renderer is added and one after it. Duration is read in
  // media time before frames, and no GetState follows because Pause answers S_OK by default.
  const std::vector<std::string> expected = {
      "AddSourceFilter", "AddFilter(Grabber)", "AddFilter(Transform to ARGB32)", "Connect", "Connect",
      "AddFilter(Renderer)", "Connect", "QueryInterface(IMediaControl)", "QueryInterface(IMediaSeeking)",
      "QueryInterface(IMediaEvent)", "SetTimeFormat(MEDIA_TIME)", "GetDuration(MEDIA_TIME)",
      "SetTimeFormat(FRAME)", "GetDuration(FRAME)", "Pause"};
  EXPECT_EQ(expected, graph_.log);
  // Written before the later failure and not taken back; 50 is the answer in frame format.
  EXPECT_EQ(50, Field("_frameCount"));
  EXPECT_EQ(0, Field("_mediaType")) << "the record is destroyed when the grabber cannot fill it";
}

TEST_F(ReaderGraphStepsTest, PauseWait_FollowsTheStateAnswers) {
  struct Case {
    const char* what;
    std::vector<std::pair<HRESULT, OAFilterState>> answers;
    HRESULT expected;
    size_t calls;
  };
  // A success code by its sign, so the wait has to compare it by value; a FAILED test would let it
  // through as settled.
  const std::pair<HRESULT, OAFilterState> intermediate{VFW_S_STATE_INTERMEDIATE, State_Stopped};
  // VFW_E_NOT_CONNECTED marks the rows where the wait let the build go on, since the unconnected
  // grabber is the next thing to stop it. Other codes come from the wait itself. In the first row
  // one answer repeats for ten calls of 1000 ms, so the reader gives up after ten tries.
  const Case cases[] = {
      {"ten intermediate answers give up", {intermediate}, VFW_S_STATE_INTERMEDIATE, 10},
      {"intermediate, then paused, goes on", {intermediate, intermediate, {S_OK, State_Paused}}, VFW_E_NOT_CONNECTED, 3},
      {"can't cue while paused goes on", {{VFW_S_CANT_CUE, State_Paused}}, VFW_E_NOT_CONNECTED, 1},
      {"can't cue while stopped stops", {{VFW_S_CANT_CUE, State_Stopped}}, VFW_S_CANT_CUE, 1},
      {"settled but not paused", {{S_OK, State_Running}}, E_FAIL, 1},
      {"any other answer", {{E_UNEXPECTED, State_Paused}}, E_UNEXPECTED, 1},
  };
  for (const Case& c : cases) {
    // S_FALSE from Pause means that the state change is still under way, which is what makes the
    // reader ask GetState.
    graph_.pauseAnswer = S_FALSE;
    graph_.stateAnswers = c.answers;
    // The count is also the index into the answers, so without this reset a new case would start
    // in the middle of its list.
    graph_.stateCalls = 0;
    graph_.log.clear();
    EXPECT_EQ(c.expected, Init()) << c.what;
    EXPECT_EQ(c.calls, graph_.stateCalls) << c.what;
    EXPECT_NE(graph_.log.end(), std::find(graph_.log.begin(), graph_.log.end(), "GetState(1000)"))
        << "waits a second at a time: " << c.what;
    // An init that ends in the wait or at the grabber must leave neither a media type record nor a
    // table registration behind.
    EXPECT_EQ(0, Field("_mediaType")) << c.what;
    EXPECT_EQ(0, Field("_rotRegister")) << c.what;
    Release();
  }
  // The count is cleared here as well, so the zero expected below belongs to this last init alone.
  // TearDown releases what it leaves.
  graph_.pauseAnswer = S_OK;
  graph_.stateCalls = 0;
  Init();
  EXPECT_EQ(0u, graph_.stateCalls) << "a Pause that answers S_OK needs no wait";
}

TEST_F(ReaderGraphStepsTest, Release_RemovesTheTransformAndGivesBackEveryReference) {
  // Failing at the first connection leaves the transform already added to the graph but no
  // renderer and no control interfaces, so the release works on a half-built reader.
  graph_.fail = {{"Connect", E_FAIL}};
  ASSERT_EQ(E_FAIL, Init());
  // Read before the release, which sets the field to zero.
  const jlong transform = Field("_transARGB32");
  ASSERT_NE(0, transform);
  const ULONG heldBefore = graph_.refs;
  EXPECT_GT(heldBefore, 0u);
  graph_.log.clear();
  Release();
  // Comparing the whole log also shows that no Stop was sent to the graph.
  ASSERT_EQ(std::vector<std::string>{"RemoveFilter"}, graph_.log);
  // The field holds the address of a CTransARGB32, so the number is turned back into that type
  // first. The conversion to IBaseFilter may then adjust the address, which a direct
  // reinterpret_cast would not do.
  EXPECT_EQ(static_cast<IBaseFilter*>(reinterpret_cast<CTransARGB32*>(transform)), graph_.removed);
  EXPECT_EQ(0u, graph_.refs);
  Release();
  EXPECT_EQ(1u, graph_.log.size()) << "a second release touches nothing";
}

}  // namespace
