// The library's whole interface: the seven JNI functions that the Java virtual machine binds to
// the native methods of DSSampleGrabber and DSMovieOutputGraph by their standard short names.
// Each is defined beside the code it drives (reader/, writer/); every one calls
// EnterNativeMethod (binding/thread_attach.h) first.
#pragma once

#include <jni.h>

extern "C" {

// Reader (dolvek.varnesk2.filters.DSSampleGrabber).
JNIEXPORT jint JNICALL Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(JNIEnv* env, jobject self,
                                                                              jstring path, jboolean keepAlpha);
JNIEXPORT void JNICALL Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(JNIEnv* env, jobject self);
JNIEXPORT jint JNICALL Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels(JNIEnv* env, jobject self,
                                                                                    jint frame, jintArray pixels);

// Writer (dolvek.varnesk2.core.DSMovieOutputGraph).
JNIEXPORT jint JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeInit(JNIEnv* env, jobject self,
                                                                              jstring path, jint width, jint height,
                                                                              jlong frameDuration, jboolean alpha,
                                                                              jstring compressorName);
JNIEXPORT void JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeRelease(JNIEnv* env, jobject self);
JNIEXPORT jint JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativePutPixels(JNIEnv* env, jobject self,
                                                                                   jintArray pixels);
// Declared static in Java, so the second argument is the class; it is not used.
JNIEXPORT void JNICALL Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeGetVideoCompressorNames(JNIEnv* env,
                                                                                                 jclass clazz,
                                                                                                 jobject list);
}
