// The writer graph's two native methods: nativeInit builds the graph that writes one AVI file
// and keeps its objects in the DSMovieOutputGraph's fields, nativeRelease ends the stream, stops
// the graph and empties those fields.
//
// Not built yet: nativeInit answers E_NOTIMPL and nativeRelease does nothing; neither touches a
// field or makes a native object.
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "platform/com/hresult.h"

extern "C" JNIEXPORT jint JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeInit(
    JNIEnv* env, jobject self, jstring path, jint width, jint height, jlong frameDuration, jboolean alpha,
    jstring compressorName) {
  const HRESULT entry = EnterNativeMethod();
  if (FAILED(entry)) return entry;
  return E_NOTIMPL;
}

extern "C" JNIEXPORT void JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeRelease(JNIEnv* env,
                                                                                            jobject self) {
  EnterNativeMethod();
}
