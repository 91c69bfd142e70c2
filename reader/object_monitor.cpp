// Entering and leaving a Java object's monitor around a native method's body.
#include "reader/object_monitor.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

namespace {

// The JVM is not instrumented, so ThreadSanitizer cannot see that its monitor orders the
// native methods that hold it: tell it, acquiring on entry and releasing before the exit. One
// address stands for every object's monitor (telling objects apart would take JNI calls of its
// own), so in such a build the bodies of natives on different objects count as ordered too.
char g_monitorOrder;

}  // namespace
#endif

ObjectMonitor::ObjectMonitor(JNIEnv* env, jobject object)
    : env_(env), object_(object), entered_(env->MonitorEnter(object) == JNI_OK) {
#if defined(__SANITIZE_THREAD__)
  if (entered_) __tsan_acquire(&g_monitorOrder);
#endif
}

ObjectMonitor::~ObjectMonitor() {
  if (!entered_) return;
#if defined(__SANITIZE_THREAD__)
  __tsan_release(&g_monitorOrder);
#endif
  env_->MonitorExit(object_);
}
