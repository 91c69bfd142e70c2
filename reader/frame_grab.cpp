// The frame grab: nativeGrabPixels seeks the reader graph to one frame number, runs it until
// the one-shot grabber has that frame and the graph completes, fetches the grabber's copy into
// the object's frame buffer and writes it into the Java int[] top row first.
//
// Runs on the calling Java thread, holding the Java object's monitor (object_monitor.h), and
// blocks until the graph completes: a second grab or a release on another thread waits for it.
// The graph stays running afterwards; the next grab seeks the running graph. The frame buffer (_buffer) is
// allocated (zeroed, on the C heap) by the first grab that reaches the fetch, reused by every
// later one, and freed by nativeRelease.
//
// Before touching the graph or the array it checks what a careless caller could get wrong: an
// object that is not ready, no array, an array shorter than a frame. Each gives a negative
// status and leaves the array as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "binding/handle_fields.h"
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "platform/base/stage_times.h"
#include "platform/media/interfaces.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"
#include "reader/frame_rows.h"
#include "reader/object_monitor.h"
#include "reader/reader_status.h"

namespace {

// Width, height (as the header gives it: positive for bottom-up rows) and byte size of the
// frames the grabber holds, from the connected type nativeInit kept.
struct FrameShape {
  LONG width;
  LONG height;
  LONG bytes;
};

HRESULT ShapeOf(const CMediaType* type, FrameShape* shape) {
  if (type->Format() == nullptr || type->FormatLength() < sizeof(VIDEOINFOHEADER)) return kFrameFormatUnusable;
  const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format())->bmiHeader;
  const int64_t rows = bmi.biHeight < 0 ? -static_cast<int64_t>(bmi.biHeight) : bmi.biHeight;
  const int64_t bytes = int64_t{bmi.biWidth} * rows * 4;
  if (bmi.biWidth <= 0 || rows == 0 || bytes > INT32_MAX) return kFrameFormatUnusable;
  *shape = {bmi.biWidth, bmi.biHeight, static_cast<LONG>(bytes)};
  return S_OK;
}

// The grab proper, with the array's elements held: seek, run, wait, fetch, copy.
HRESULT GrabInto(JNIEnv* env, jobject self, jint frame, const FrameShape& shape, jint* pixels) {
  auto* seeking = GetPointerFieldByName<IMediaSeeking>(env, self, "_mediaSeeking");
  auto* control = GetPointerFieldByName<IMediaControl>(env, self, "_mediaControl");
  auto* events = GetPointerFieldByName<IMediaEvent>(env, self, "_mediaEvent");
  auto* grabber = GetPointerFieldByName<ISampleGrabber>(env, self, "_sampleGrabber");

  using stage_times::Stage;
  using stage_times::StageTimer;
  LONGLONG position = frame;
  HRESULT hr = S_OK;
  {
    const StageTimer timer(Stage::kSeek);
    hr = seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  if (FAILED(hr)) return hr;
  {
    const StageTimer timer(Stage::kRun);
    hr = control->Run();
  }
  if (FAILED(hr)) return hr;
  LONG eventCode = 0;
  {
    const StageTimer timer(Stage::kWait);
    hr = events->WaitForCompletion(static_cast<LONG>(INFINITE), &eventCode);
  }
  if (FAILED(hr)) return hr;

  auto* buffer = GetPointerFieldByName<BYTE>(env, self, "_buffer");
  if (buffer == nullptr) {
    // Zeroed, so a sample shorter than a frame can never hand stale heap contents to Java.
    buffer = static_cast<BYTE*>(std::calloc(static_cast<size_t>(shape.bytes), 1));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    SetPointerFieldByName(env, self, "_buffer", buffer);
  }
  LONG size = shape.bytes;
  {
    const StageTimer timer(Stage::kFetch);
    hr = grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(buffer));
  }
  if (FAILED(hr)) return hr;
  const StageTimer timer(Stage::kRows);
  CopyFrameRows(buffer, shape.width, shape.height, pixels);
  return hr;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels(JNIEnv* env,
                                                                                               jobject self,
                                                                                               jint frame,
                                                                                               jintArray pixels) {
  const HRESULT entry = EnterNativeMethod();
  if (FAILED(entry)) return entry;
  const ObjectMonitor turn(env, self);
  if (!turn.entered()) return E_UNEXPECTED;

  // A Ready object has every one of these; a Partial, released or fresh one lacks some.
  for (const char* field : {"_mediaSeeking", "_mediaControl", "_mediaEvent", "_sampleGrabber", "_mediaType"}) {
    if (GetPointerFieldByName(env, self, field) == 0) return kReaderNotReady;
  }
  if (pixels == nullptr) return kNoPixelArray;
  FrameShape shape{};
  HRESULT hr = ShapeOf(GetPointerFieldByName<CMediaType>(env, self, "_mediaType"), &shape);
  if (FAILED(hr)) return hr;
  if (env->GetArrayLength(pixels) < int64_t{shape.width} * (shape.height < 0 ? -int64_t{shape.height} : shape.height)) {
    return kPixelArrayTooShort;
  }

  jint* elements = nullptr;
  {
    const stage_times::StageTimer timer(stage_times::Stage::kArrayElements);
    elements = env->GetIntArrayElements(pixels, nullptr);
  }
  if (elements == nullptr) return E_OUTOFMEMORY;
  hr = GrabInto(env, self, frame, shape, elements);
  const stage_times::StageTimer timer(stage_times::Stage::kArrayRelease);
  env->ReleaseIntArrayElements(pixels, elements, 0);
  return hr;
}
