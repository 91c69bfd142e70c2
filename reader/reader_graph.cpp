// The reader graph's two native methods: nativeInit builds the graph that reads one movie and
// keeps its objects in the DSSampleGrabber's fields, nativeRelease empties those fields.
//
// Not built yet: nativeInit answers E_NOTIMPL and nativeRelease does nothing; neither touches a
// field or makes a native object.
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "platform/com/hresult.h"

extern "C" JNIEXPORT jint JNICALL Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(JNIEnv* env, jobject self,
                                                                                         jstring path,
                                                                                         jboolean keepAlpha) {
  const HRESULT entry = EnterNativeMethod();
  if (FAILED(entry)) return entry;
  return E_NOTIMPL;
}

extern "C" JNIEXPORT void JNICALL Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(JNIEnv* env,
                                                                                            jobject self) {
  EnterNativeMethod();
}
