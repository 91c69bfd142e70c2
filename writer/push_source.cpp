// The push source's frame handoff from Java: nativePutPixels gives one frame (or null, the end
// of the stream) to the source pin's streaming thread and returns once that thread has taken it.
//
// Not built yet: it answers E_NOTIMPL and touches neither the fields nor the array.
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "platform/com/hresult.h"

extern "C" JNIEXPORT jint JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativePutPixels(JNIEnv* env,
                                                                                              jobject self,
                                                                                              jintArray pixels) {
  const HRESULT entry = EnterNativeMethod();
  if (FAILED(entry)) return entry;
  return E_NOTIMPL;
}
