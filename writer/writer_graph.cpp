// The writer graph's two native methods. nativeInit builds, for one AVI file, the chain
//
//   "Source" (CMySource) -> "VideoCompressor" (only when one was named and found)
//     -> AVI multiplexer -> file writer
//
// with the capture graph builder, starts it running, and stores every object in the
// DSMovieOutputGraph's fields the moment it has it. A failing step returns its status at once
// and undoes nothing: the fields written so far keep their objects for nativeRelease, which
// ends the stream, stops the graph (which finishes the file) and empties whatever is set, in a
// fixed order, in any state.
//
// Both run on the calling Java thread, in the apartment the library gave it; no lock is taken,
// so calls on one Java object must not overlap. Each counted field holds one reference; the
// source's field holds none (the graph owns the filter).
//
// No frame is lost at release: every frame nativePutPixels handed over has been filled into a
// sample and is on its way downstream. Stop goes to the source first and waits until its
// streaming thread has finished its last delivery (with the end of stream posted first, that
// includes the end of stream, on which a compressor drains its encoder and the multiplexer
// writes the file's end); filters further down that did not see the end of stream drain and
// finish when they stop, in the same upstream-first order.
#include "binding/handle_fields.h"
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "graph/graph_registration.h"
#include "platform/com/class_registry.h"
#include "platform/media/capture_interfaces.h"
#include "platform/media/interfaces.h"
#include "platform/media/media_guids.h"
#include "writer/compressor_catalogue.h"
#include "writer/push_source.h"

#include <cstdlib>
#include <new>

namespace {

// Shows the compressor's configuration dialog when it offers one. Nothing here can fail the
// build: a compressor without the dialog interface, or one that says it has no configuration
// dialog, is used as it is, and whatever the dialog answers (a cancel included) is ignored.
void ShowConfigDialog(IBaseFilter* compressor) {
  IAMVfwCompressDialogs* dialogs = nullptr;
  if (FAILED(compressor->QueryInterface(IID_IAMVfwCompressDialogs, reinterpret_cast<void**>(&dialogs)))) return;
  if (dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr) == S_OK) {
    dialogs->ShowDialog(VfwCompressDialog_Config, nullptr);
  }
  dialogs->Release();
}

// Every step of nativeInit after the path copy, which the caller frees.
HRESULT BuildWriterGraph(JNIEnv* env, jobject self, const WCHAR* path, jint width, jint height,
                         jlong frameDuration, jboolean alpha, jstring compressorName) {
  ICaptureGraphBuilder2* builder = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&builder));
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_builder", builder);

  IBaseFilter* mux = nullptr;
  hr = builder->SetOutputFileName(&MEDIASUBTYPE_Avi, path, &mux, nullptr);
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_mux", mux);

  IGraphBuilder* graph = nullptr;
  hr = builder->GetFiltergraph(&graph);
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_graph", graph);

  HRESULT made = S_OK;
  auto* source = new (std::nothrow) CMySource(&made, width, height, frameDuration, alpha ? TRUE : FALSE);
  if (source == nullptr) return E_OUTOFMEMORY;
  IBaseFilter* sourceFilter = source;
  if (FAILED(made)) {
    // Nobody holds a reference yet, so nothing else would delete it.
    sourceFilter->AddRef();
    sourceFilter->Release();
    return made;
  }
  SetPointerFieldByName(env, self, "_source", source);

  hr = graph->AddFilter(sourceFilter, u"Source");
  if (FAILED(hr)) {
    // As above: the graph took no reference. The field is emptied, so nativeRelease does not
    // hand a dead address to the graph or post to a deleted pin.
    sourceFilter->AddRef();
    sourceFilter->Release();
    SetPointerFieldByName(env, self, "_source", nullptr);
    return hr;
  }

  IBaseFilter* compressor = nullptr;
  hr = FindVideoCompressor(env, compressorName, &compressor);
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_videoCompressor", compressor);

  if (compressor != nullptr) {
    ShowConfigDialog(compressor);
    hr = graph->AddFilter(compressor, u"VideoCompressor");
    if (FAILED(hr)) return hr;
  }

  hr = builder->RenderStream(nullptr, nullptr, sourceFilter, compressor, mux);
  if (FAILED(hr)) return hr;

  IMediaControl* control = nullptr;
  hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  if (FAILED(hr)) return hr;
  SetPointerFieldByName(env, self, "_mediaControl", control);

  hr = control->Run();
  if (FAILED(hr)) return hr;

  DWORD cookie = 0;
  if (SUCCEEDED(RegisterGraphInRot(graph, &cookie))) {
    SetPointerFieldByName(env, self, "_rotRegister", static_cast<intptr_t>(cookie));
  }
  return hr;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeInit(
    JNIEnv* env, jobject self, jstring path, jint width, jint height, jlong frameDuration, jboolean alpha,
    jstring compressorName) {
  const HRESULT entry = EnterNativeMethod();
  if (FAILED(entry)) return entry;
  // A null path is outside the contract; answering it keeps a careless caller's JVM alive.
  if (path == nullptr) return E_POINTER;
  WCHAR* pathCopy = CopyJavaStringW(env, path);
  if (pathCopy == nullptr) return E_OUTOFMEMORY;
  // The file would be created under the part of the name before an embedded NUL.
  if (HasEmbeddedNul(pathCopy, env->GetStringLength(path))) {
    std::free(pathCopy);
    return E_INVALIDARG;
  }
  const HRESULT hr = BuildWriterGraph(env, self, pathCopy, width, height, frameDuration, alpha, compressorName);
  std::free(pathCopy);
  return hr;
}

extern "C" JNIEXPORT void JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeRelease(JNIEnv* env,
                                                                                            jobject self) {
  if (FAILED(EnterNativeMethod())) return;
  // The registration holds a reference on the graph, so it goes before any interface.
  RevokeGraphFromRot(env, self);

  // End of stream before Stop: the streaming thread may be waiting in FillBuffer for a frame,
  // and the source's Stop waits for that thread.
  auto* source = GetPointerFieldByName<CMySource>(env, self, "_source");
  if (source != nullptr && source->Pin() != nullptr) source->Pin()->PostEndOfStream();

  auto* control = GetPointerFieldByName<IMediaControl>(env, self, "_mediaControl");
  if (control != nullptr) control->Stop();

  auto* graph = GetPointerFieldByName<IGraphBuilder>(env, self, "_graph");
  if (graph != nullptr && source != nullptr) {
    // Drops the graph's reference, the last one once the pins are disconnected, which deletes
    // the source.
    graph->RemoveFilter(static_cast<IBaseFilter*>(source));
  }

  ReleaseInterfaceField(env, self, "_mediaControl");
  ReleaseInterfaceField(env, self, "_videoCompressor");
  ReleaseInterfaceField(env, self, "_graph");
  ReleaseInterfaceField(env, self, "_mux");
  ReleaseInterfaceField(env, self, "_builder");

  SetPointerFieldByName(env, self, "_source", nullptr);
}
