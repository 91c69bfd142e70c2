// The frame grab: nativeGrabPixels seeks the reader graph to one frame, runs it until the
// grabber has the frame, and writes the pixels into the Java int[] top row first.
//
// Not built yet: it answers E_NOTIMPL and touches neither the fields nor the array.
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "platform/com/hresult.h"

extern "C" JNIEXPORT jint JNICALL Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels(JNIEnv* env,
                                                                                               jobject self,
                                                                                               jint frame,
                                                                                               jintArray pixels) {
  const HRESULT entry = EnterNativeMethod();
  if (FAILED(entry)) return entry;
  return E_NOTIMPL;
}
