// The compressor catalogue's native method: nativeGetVideoCompressorNames appends the friendly
// name of every installed video compressor to a Java list.
//
// Not built yet: it appends nothing.
#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "platform/com/hresult.h"

extern "C" JNIEXPORT void JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeGetVideoCompressorNames(
    JNIEnv* env, jclass clazz, jobject list) {
  EnterNativeMethod();
}
