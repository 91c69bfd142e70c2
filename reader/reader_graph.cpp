// The reader graph's two native methods. nativeInit builds, for one movie file, the chain
//
//   "Source" -> (parsers, decoders) -> "Transform to ARGB32" -> "Grabber" -> "Renderer"
//
// leaves it paused with its seeking in frames and the grabber in one-shot buffering mode, and
// stores every object in the DSSampleGrabber's fields the moment it has it. A failing step
// returns its status at once and undoes nothing: the fields written so far keep their objects
// for nativeRelease, which empties whatever is set, in a fixed order, in any state.
//
// Both run on the calling Java thread, in the apartment the library gave it, holding the Java
// object's monitor for their whole body (object_monitor.h): calls on one object take turns, a
// grab's included, however a caller overlaps them. A second nativeInit without nativeRelease
// first releases what the fields hold, exactly as nativeRelease does, and then builds anew.
// Each counted field holds one reference; the transform's field holds none (the graph owns the
// filter).
#include "binding/handle_fields.h"
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "graph/graph_registration.h"
#include "graph/pin_lookup.h"
#include "platform/base/stage_times.h"
#include "platform/com/class_registry.h"
#include "platform/media/interfaces.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"
#include "reader/object_monitor.h"
#include "reader/reader_status.h"
#include "reader/trans_argb32.h"

#include <cstdlib>
#include <new>

namespace {

// Joins the first output pin of upstream to the first input pin of downstream with the graph's
// Connect, which may put parsers and decoders in between. Both pins are released whatever the
// outcome. A filter without a pin of the wanted direction gives VFW_E_NOT_FOUND; only the pin
// that was found is released then.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream) {
  IPin* out = FindPinByDirection(upstream, PINDIR_OUTPUT);
  IPin* in = FindPinByDirection(downstream, PINDIR_INPUT);
  HRESULT hr = kNoPinOfDirection;
  if (out != nullptr && in != nullptr) hr = graph->Connect(out, in);
  if (out != nullptr) out->Release();
  if (in != nullptr) in->Release();
  return hr;
}

// The graph answered S_FALSE to Pause: ask for the state, a second at a time, until it settles
// as paused. Gives up with VFW_S_STATE_INTERMEDIATE after ten intermediate answers.
HRESULT WaitUntilPaused(IMediaControl* control) {
  for (int intermediate = 0;;) {
    OAFilterState state = State_Stopped;
    const HRESULT hr = control->GetState(1000, &state);
    if (hr == VFW_S_STATE_INTERMEDIATE) {
      if (++intermediate < 10) continue;
      return VFW_S_STATE_INTERMEDIATE;
    }
    if (hr == VFW_S_CANT_CUE) return state == State_Paused ? S_OK : VFW_S_CANT_CUE;
    if (hr == S_OK) return state == State_Paused ? S_OK : E_FAIL;
    return hr;
  }
}

// Empties every handle field, in a fixed order, whatever state the fields are in; value fields
// keep their values.
void ReleaseReaderGraph(JNIEnv* env, jobject self) {
  // The registration holds a reference on the graph, so it goes before any interface.
  RevokeGraphFromRot(env, self);

  auto* graph = GetPointerFieldByName<IGraphBuilder>(env, self, "_graphBuilder");
  auto* transform = GetPointerFieldByName<CTransARGB32>(env, self, "_transARGB32");
  if (graph != nullptr && transform != nullptr) {
    // Drops the graph's reference, which deletes the transform.
    graph->RemoveFilter(static_cast<IBaseFilter*>(transform));
  }

  FreeBufferField(env, self);
  FreeMediaTypeField(env, self);

  ReleaseInterfaceField(env, self, "_mediaEvent");
  ReleaseInterfaceField(env, self, "_mediaSeeking");
  ReleaseInterfaceField(env, self, "_mediaControl");
  ReleaseInterfaceField(env, self, "_nullRenderer");
  ReleaseInterfaceField(env, self, "_sourceFilter");
  ReleaseInterfaceField(env, self, "_sampleGrabber");
  ReleaseInterfaceField(env, self, "_grabberFilter");
  ReleaseInterfaceField(env, self, "_graphBuilder");

  SetPointerFieldByName(env, self, "_transARGB32", nullptr);
}

// Every step of nativeInit after the path copy. path and wanted are the two locals the caller
// frees.
HRESULT BuildReaderGraph(JNIEnv* env, jobject self, const WCHAR* path, jboolean keepAlpha, CMediaType& wanted) {
  IGraphBuilder* graph = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph));
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_graphBuilder", graph);

  IBaseFilter* grabberFilter = nullptr;
  hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC, IID_IBaseFilter,
                        reinterpret_cast<void**>(&grabberFilter));
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_grabberFilter", grabberFilter);

  ISampleGrabber* grabber = nullptr;
  hr = grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber));
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_sampleGrabber", grabber);

  wanted.SetType(&MEDIATYPE_Video);
  wanted.SetSubtype(&MEDIASUBTYPE_ARGB32);
  wanted.SetFormatType(&FORMAT_VideoInfo);
  grabber->SetMediaType(&wanted);  // its status is not examined

  IBaseFilter* source = nullptr;
  hr = graph->AddSourceFilter(path, u"Source", &source);
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_sourceFilter", source);

  hr = graph->AddFilter(grabberFilter, u"Grabber");
  if (FAILED(hr)) return hr;

  auto* transform = new (std::nothrow) CTransARGB32(keepAlpha ? TRUE : FALSE);
  if (transform == nullptr) return E_OUTOFMEMORY;
  SetPointerFieldByName(env, self, "_transARGB32", transform);
  IBaseFilter* transformFilter = transform;

  hr = graph->AddFilter(transformFilter, u"Transform to ARGB32");
  if (FAILED(hr)) {
    // Nobody took a reference, so nothing would ever delete the filter: delete it now and
    // empty the field, so nativeRelease does not hand the graph a dead address.
    transformFilter->AddRef();
    transformFilter->Release();
    SetPointerFieldByName(env, self, "_transARGB32", nullptr);
    return hr;
  }

  {
    const stage_times::StageTimer timer(stage_times::Stage::kConnect);
    hr = ConnectFilters(graph, source, transformFilter);
    if (FAILED(hr)) return hr;
    hr = ConnectFilters(graph, transformFilter, grabberFilter);
    if (FAILED(hr)) return hr;
  }

  IBaseFilter* renderer = nullptr;
  hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC, IID_IBaseFilter,
                        reinterpret_cast<void**>(&renderer));
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_nullRenderer", renderer);

  hr = graph->AddFilter(renderer, u"Renderer");
  if (FAILED(hr)) return hr;
  hr = ConnectFilters(graph, grabberFilter, renderer);
  if (FAILED(hr)) return hr;

  IMediaControl* control = nullptr;
  hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_mediaControl", control);
  IMediaSeeking* seeking = nullptr;
  hr = graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_mediaSeeking", seeking);
  IMediaEvent* events = nullptr;
  hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_mediaEvent", events);

  LONGLONG duration = 0;
  hr = seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) return hr;
  hr = seeking->GetDuration(&duration);
  if (FAILED(hr)) return hr;
  SetLongFieldByName(env, self, "_duration", duration);

  LONGLONG frames = 0;
  hr = seeking->SetTimeFormat(&TIME_FORMAT_FRAME);
  if (FAILED(hr)) return hr;
  hr = seeking->GetDuration(&frames);
  if (FAILED(hr)) return hr;
  SetLongFieldByName(env, self, "_frameCount", frames);

  hr = grabber->SetBufferSamples(TRUE);
  if (FAILED(hr)) return hr;
  hr = grabber->SetOneShot(TRUE);
  if (FAILED(hr)) return hr;

  {
    const stage_times::StageTimer timer(stage_times::Stage::kPause);
    hr = control->Pause();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) {
      hr = WaitUntilPaused(control);
      if (hr != S_OK) return hr;
    }
  }

  auto* connected = new (std::nothrow) CMediaType();
  if (connected == nullptr) return E_OUTOFMEMORY;
  hr = grabber->GetConnectedMediaType(connected);
  if (FAILED(hr)) {
    delete connected;
    return hr;
  }
  SetPointerFieldByName(env, self, "_mediaType", connected);

  // The grabber takes only FORMAT_VideoInfo; a block too short for its header would still be
  // read past its end below and at every grab, so such a type stops here.
  if (connected->Format() == nullptr || connected->FormatLength() < sizeof(VIDEOINFOHEADER)) {
    return kFrameFormatUnusable;
  }
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(connected->Format());
  SetIntFieldByName(env, self, "_width", vih->bmiHeader.biWidth);
  SetIntFieldByName(env, self, "_height", vih->bmiHeader.biHeight);

  DWORD cookie = 0;
  if (SUCCEEDED(RegisterGraphInRot(graph, &cookie))) {
    SetPointerFieldByName(env, self, "_rotRegister", static_cast<intptr_t>(cookie));
  }
  return hr;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(JNIEnv* env, jobject self,
                                                                                         jstring path,
                                                                                         jboolean keepAlpha) {
  const stage_times::StageTimer timer(stage_times::Stage::kInit);
  const HRESULT entry = EnterNativeMethod();
  if (FAILED(entry)) return entry;
  // A null path is outside the contract; answering it keeps a careless caller's JVM alive.
  if (path == nullptr) return E_POINTER;
  const ObjectMonitor turn(env, self);
  if (!turn.entered()) return E_UNEXPECTED;
  WCHAR* pathCopy = CopyJavaStringW(env, path);
  if (pathCopy == nullptr) return E_OUTOFMEMORY;
  if (HasEmbeddedNul(pathCopy, env->GetStringLength(path))) {
    std::free(pathCopy);
    return E_INVALIDARG;
  }
  // A graph a caller built before and never released would be orphaned by the fields written
  // below: release it first.
  ReleaseReaderGraph(env, self);
  CMediaType wanted;
  const HRESULT hr = BuildReaderGraph(env, self, pathCopy, keepAlpha, wanted);
  std::free(pathCopy);
  return hr;
}

extern "C" JNIEXPORT void JNICALL Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(JNIEnv* env,
                                                                                            jobject self) {
  if (FAILED(EnterNativeMethod())) return;
  // Without the monitor the fields may be in another call's hands: leave them to a later release.
  const ObjectMonitor turn(env, self);
  if (!turn.entered()) return;
  ReleaseReaderGraph(env, self);
}
