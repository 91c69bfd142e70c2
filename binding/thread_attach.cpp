// The thread-attach guard. Its one piece of state is thread-local: whether this thread owes the
// library's entry a DLL_THREAD_DETACH when it ends. The destructor of that thread_local runs on
// the ending thread after its own code (and after the virtual machine detached it), so the
// detach never makes a JNI call.
#include "binding/thread_attach.h"

#include "binding/library_entry.h"

namespace {

class DetachAtExit {
 public:
  DetachAtExit() = default;
  DetachAtExit(const DetachAtExit&) = delete;
  DetachAtExit& operator=(const DetachAtExit&) = delete;
  ~DetachAtExit() {
    if (armed_) DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
  }
  void Arm() { armed_ = true; }

 private:
  bool armed_ = false;
};

thread_local DetachAtExit t_detachAtExit;

}  // namespace

HRESULT EnterNativeMethod() {
  if (!ThreadHasAttachNotification()) {
    DllMain(nullptr, DLL_THREAD_ATTACH, nullptr);
    t_detachAtExit.Arm();
  }
  return LibraryLoadStatus();
}

void NotifyDetachAtThreadExit() { t_detachAtExit.Arm(); }
