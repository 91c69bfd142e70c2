// Entering and leaving a Java object's monitor around a native method's body.
#include "reader/object_monitor.h"

ObjectMonitor::ObjectMonitor(JNIEnv* env, jobject object)
    : env_(env), object_(object), entered_(env->MonitorEnter(object) == JNI_OK) {}

ObjectMonitor::~ObjectMonitor() {
  if (entered_) env_->MonitorExit(object_);
}
