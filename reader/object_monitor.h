// ObjectMonitor: holds a Java object's monitor for as long as it lives, as a synchronized block
// on that object would. The reader's native methods each hold their object's monitor around
// their whole body, so calls on one object take turns whatever the caller does: two grabs, or a
// release while a grab is running on another thread, run one after the other.
//
// The monitor is the one Java code takes with synchronized (object), and it is reentrant: a Java
// caller that already holds it calls in without waiting. entered() is false only when the JVM
// could not enter it (it has run out of memory); the caller then touches nothing.
#pragma once

#include <jni.h>

class ObjectMonitor {
 public:
  ObjectMonitor(JNIEnv* env, jobject object);
  ~ObjectMonitor();
  ObjectMonitor(const ObjectMonitor&) = delete;
  ObjectMonitor& operator=(const ObjectMonitor&) = delete;

  bool entered() const { return entered_; }

 private:
  JNIEnv* const env_;
  const jobject object_;
  const bool entered_;
};
