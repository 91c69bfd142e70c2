// For a host that links the library into its own executable (the test runner, the benchmark
// programs): starts its Java virtual machine, and binds the library's native methods to their
// Java classes by RegisterNatives, since no System.loadLibrary finds them by name there.
// Header-only, so the shared library carries none of it.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "binding/native_methods.h"

// Starts a Java virtual machine with these options, the calling thread attached to it with *env
// as its environment. Null where the machine does not start.
inline JavaVM* StartJavaVm(std::vector<std::string> options, JNIEnv** env) {
  std::vector<JavaVMOption> vmOptions;
  for (std::string& option : options) vmOptions.push_back({option.data(), nullptr});
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_10;
  args.nOptions = static_cast<jint>(vmOptions.size());
  args.options = vmOptions.data();
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(env), &args) != JNI_OK) return nullptr;
  return vm;
}

// The reader's three natives on dolvek.varnesk2.filters.DSSampleGrabber.
inline bool RegisterReaderNatives(JNIEnv* env) {
  jclass reader = env->FindClass("dolvek/varnesk2/filters/DSSampleGrabber");
  if (reader == nullptr) return false;
  const JNINativeMethod methods[] = {
      {const_cast<char*>("nativeInit"), const_cast<char*>("(Ljava/lang/String;Z)I"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit)},
      {const_cast<char*>("nativeRelease"), const_cast<char*>("()V"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease)},
      {const_cast<char*>("nativeGrabPixels"), const_cast<char*>("(I[I)I"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels)},
  };
  const bool registered = env->RegisterNatives(reader, methods, 3) == JNI_OK;
  env->DeleteLocalRef(reader);
  return registered;
}

// The writer's four natives on dolvek.varnesk2.core.DSMovieOutputGraph.
inline bool RegisterWriterNatives(JNIEnv* env) {
  jclass writer = env->FindClass("dolvek/varnesk2/core/DSMovieOutputGraph");
  if (writer == nullptr) return false;
  const JNINativeMethod methods[] = {
      {const_cast<char*>("nativeInit"), const_cast<char*>("(Ljava/lang/String;IIJZLjava/lang/String;)I"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeInit)},
      {const_cast<char*>("nativeRelease"), const_cast<char*>("()V"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeRelease)},
      {const_cast<char*>("nativePutPixels"), const_cast<char*>("([I)I"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativePutPixels)},
      {const_cast<char*>("nativeGetVideoCompressorNames"), const_cast<char*>("(Ljava/util/List;)V"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeGetVideoCompressorNames)},
  };
  const bool registered = env->RegisterNatives(writer, methods, 4) == JNI_OK;
  env->DeleteLocalRef(writer);
  return registered;
}
