// The producer's native method: nativePutPixels hands one frame of a Java int[] to the push
// source's streaming thread and returns once that thread has copied it; without an array it
// ends the stream and waits until the stream has ended.
//
// Runs on the calling Java thread with no lock; calls on one Java object must not overlap
// (each other, nativeInit or nativeRelease). It never blocks for ever: a frame nobody takes
// (the graph stopped or never run, the stream ended, the loop left after a failure
// downstream) comes back at once with a negative status.
//
// Answers:
//   0                        the streaming thread took the frame; with null, the stream ended
//                            and finishing it downstream did not fail
//   kWriterNotReady          _source is 0 (never built, failed before the source, released)
//   E_INVALIDARG             the array does not hold exactly width x height pixels; nothing
//                            was posted, the stream goes on
//   E_OUTOFMEMORY            the array's elements could not be had; end of stream is posted
//   the stream's failure     why the streaming loop ended (a failed write, say), when a frame
//                            was not taken or the stream was ended with null
//   kStreamNotRunning        the frame was not taken and the stream recorded no failure
#include <cstdint>

#include "binding/handle_fields.h"
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "platform/com/hresult.h"
#include "writer/push_source.h"

namespace {

// nativePutPixels on an object whose source filter is not there (nativeInit did not get as
// far, or nativeRelease has run).
constexpr HRESULT kWriterNotReady = VFW_E_WRONG_STATE;

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativePutPixels(JNIEnv* env,
                                                                                              jobject self,
                                                                                              jintArray pixels) {
  const HRESULT entry = EnterNativeMethod();
  if (FAILED(entry)) return entry;
  auto* source = GetPointerFieldByName<CMySource>(env, self, "_source");
  if (source == nullptr || source->Pin() == nullptr) return kWriterNotReady;
  CPushPin* pin = source->Pin();

  if (pixels == nullptr) {
    pin->PostEndOfStream();
    return pin->WaitForStreamEnd();
  }

  // The array's length is checked before anything is posted, so a wrong one never reaches the
  // copy, which reads width x height pixels.
  const int64_t wanted = int64_t{pin->Width()} * pin->Height();
  if (env->GetArrayLength(pixels) != wanted) return E_INVALIDARG;

  jint* elements = env->GetIntArrayElements(pixels, nullptr);
  if (elements == nullptr) {
    // The machine could not supply the pixels and has an exception pending for the caller.
    pin->PostEndOfStream();
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = pin->PostFrame(reinterpret_cast<const DWORD*>(elements));
  env->ReleaseIntArrayElements(pixels, elements, JNI_ABORT);
  return hr;
}
