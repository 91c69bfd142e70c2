// Event queue and completion tracking of the graph manager.
#include "platform/media/graph_events.h"

#include <algorithm>
#include <chrono>

#include "platform/media/interfaces.h"
#include "platform/win32/events.h"

namespace {

// A negative time-out (INFINITE seen as a LONG) waits for ever.
template <class Predicate>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, LONG msTimeout, Predicate done) {
  // A zero msTimeout makes wait_for test the condition once and return at once, so callers can
  // poll. The result is the condition's own value after the wait, not whether the time ran out.
  if (msTimeout < 0) {
    cv.wait(lock, done);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(msTimeout), done);
}

}  // namespace

// Manual-reset, initially unset and unnamed. When creation fails the handle stays null, so each
// later use tests it first and the queue works without it.
GraphEvents::GraphEvents() : queueEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

GraphEvents::~GraphEvents() {
  if (queueEvent_) CloseHandle(queueEvent_);
}

void GraphEvents::PushLocked(LONG code, LONG_PTR param1, LONG_PTR param2) {
  if (queueCount_ == kMaxQueued) {
    queueHead_ = (queueHead_ + 1) % kMaxQueued;
    --queueCount_;
  }
  queue_[(queueHead_ + queueCount_) % kMaxQueued] = Event{code, param1, param2};
  ++queueCount_;
  if (queueEvent_) SetEvent(queueEvent_);
}

void GraphEvents::ClearCompletionLocked() {
  complete_ = false;
  reported_.clear();
  anonymousReports_ = 0;
}

void GraphEvents::ClearAbortLocked() { abortCode_ = 0; }

HRESULT GraphEvents::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (code) {
    case EC_COMPLETE: {
      if (!completeHandledByGraph_) PushLocked(code, param1, param2);
      if (!counting_ || complete_) break;
      if (param2 == 0) {
        ++anonymousReports_;
      } else {
        if (std::find(reported_.begin(), reported_.end(), param2) == reported_.end()) reported_.push_back(param2);
      }
      if (reported_.size() + anonymousReports_ >= renderers_) {
        complete_ = true;
        if (completeHandledByGraph_) PushLocked(EC_COMPLETE, S_OK, 0);
        changed_.notify_all();
      }
      break;
    }
    case EC_ERRORABORT:
    case EC_USERABORT:
      PushLocked(code, param1, param2);
      if (abortCode_ == 0) abortCode_ = code;
      changed_.notify_all();
      break;
    default:
      PushLocked(code, param1, param2);
      break;
  }
  return S_OK;
}

HRESULT GraphEvents::GetEventHandle(LONG_PTR* handle) {
  if (!handle) return E_POINTER;
  if (!queueEvent_) {
    *handle = 0;
    return E_OUTOFMEMORY;
  }
  *handle = reinterpret_cast<LONG_PTR>(queueEvent_);
  return S_OK;
}

HRESULT GraphEvents::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
  if (!code || !param1 || !param2) return E_POINTER;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!WaitUntil(changed_, lock, msTimeout, [this] { return queueCount_ != 0; })) {
    *code = 0;
    *param1 = 0;
    *param2 = 0;
    return E_ABORT;
  }
  const Event event = queue_[queueHead_];
  queueHead_ = (queueHead_ + 1) % kMaxQueued;
  --queueCount_;
  if (queueCount_ == 0 && queueEvent_) ResetEvent(queueEvent_);
  *code = event.code;
  *param1 = event.param1;
  *param2 = event.param2;
  return S_OK;
}

HRESULT GraphEvents::WaitForCompletion(LONG msTimeout, LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_) return VFW_E_WRONG_STATE;
  const bool ended =
      WaitUntil(changed_, lock, msTimeout, [this] { return complete_ || abortCode_ != 0 || !running_; });
  if (!ended) return E_ABORT;
  // An abort outranks completion when both have happened. If neither has, the wait ended because
  // the graph left the running state.
  if (abortCode_ != 0) {
    *code = abortCode_;
    return S_OK;
  }
  if (complete_) {
    *code = EC_COMPLETE;
    return S_OK;
  }
  return VFW_E_WRONG_STATE;
}

HRESULT GraphEvents::CancelDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  completeHandledByGraph_ = false;
  return S_OK;
}

HRESULT GraphEvents::RestoreDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  completeHandledByGraph_ = true;
  return S_OK;
}

void GraphEvents::OnRun(size_t renderers) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
  counting_ = true;
  renderers_ = renderers;
  // Reports kept over a pause count again here, so a graph whose renderers had all reported
  // completes without new ones. The !complete_ test keeps a resumed graph that was already
  // complete from queuing a second EC_COMPLETE.
  if (!complete_ && reported_.size() + anonymousReports_ >= renderers_) {
    complete_ = true;
    if (completeHandledByGraph_) PushLocked(EC_COMPLETE, S_OK, 0);
  }
  changed_.notify_all();
}

void GraphEvents::OnPauseFromRunning() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  counting_ = false;
  changed_.notify_all();
}

void GraphEvents::OnPauseFromStopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearCompletionLocked();
  ClearAbortLocked();
}

void GraphEvents::OnStopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  counting_ = false;
  changed_.notify_all();
}

void GraphEvents::OnStopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearCompletionLocked();
  ClearAbortLocked();
}

void GraphEvents::OnSeek() {
  std::lock_guard<std::mutex> lock(mutex_);
  // running_ is left alone, so a WaitForCompletion in progress goes on waiting across the seek.
  counting_ = false;
  ClearCompletionLocked();
  ClearAbortLocked();
}
