// CAMThread: a worker thread that takes numbered commands from other threads, one at a time.
//
// A caller sends a command with CallWorker, which blocks until the worker answers with Reply
// and returns the answer. The worker, inside ThreadProc, waits for commands with GetRequest
// or polls for one with CheckRequest between pieces of work.
//
// The thread comes from platform/win32 CreateThread, so the module sees DLL_THREAD_ATTACH
// before ThreadProc and DLL_THREAD_DETACH after it, on the thread.
//
// Threads and locks: m_AccessLock serialises callers (CallWorker holds it until the answer
// comes; Create and Close take it too); m_WorkerLock is for derived classes that share state
// with the worker. Close waits for the thread to end; it must not be called on the worker
// itself.
#pragma once

#include <atomic>

#include "platform/base/am_event.h"
#include "platform/base/critical_section.h"

class CAMThread {
 public:
  // *phr (if given) becomes E_OUTOFMEMORY when the events cannot be made.
  explicit CAMThread(HRESULT* phr = nullptr);
  // Waits for the thread to end (Close). The derived class must have made it leave
  // ThreadProc before its own destructor finished.
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the thread running ThreadProc. FALSE when a thread already exists or none could
  // be made.
  BOOL Create();
  // Sends a command and waits for the worker's Reply; E_FAIL when there is no thread.
  DWORD CallWorker(DWORD dwParam);
  // Waits for the thread to end and closes its handle. Nothing when there is no thread.
  void Close();
  BOOL ThreadExists() const { return m_hThread.load() != nullptr; }

  // On the worker: waits for the next command and returns it (the caller waits until Reply).
  DWORD GetRequest();
  // On the worker: TRUE, with the command in *pParam (if given), when one is waiting. Does
  // not block and does not take the command: GetRequest returns it again until Reply.
  BOOL CheckRequest(DWORD* pParam);
  // On the worker: answers the current command; CallWorker returns dw.
  void Reply(DWORD dw);
  // The event that is set while a command waits.
  HANDLE GetRequestHandle() const { return m_EventSend; }
  DWORD GetRequestParam() const { return m_dwParam; }

  CCritSec m_AccessLock;
  CCritSec m_WorkerLock;

 protected:
  // Required: the thread's work; its return value is the thread's exit code.
  virtual DWORD ThreadProc() = 0;

 private:
  static DWORD InitialThreadProc(LPVOID pv);

  CAMEvent m_EventSend;      // manual-reset: a command is waiting (until Reply)
  CAMEvent m_EventComplete;  // auto-reset: the worker replied
  DWORD m_dwParam = 0;       // written by the caller before m_EventSend
  DWORD m_dwReturnVal = 0;   // written by the worker before m_EventComplete
  std::atomic<HANDLE> m_hThread{nullptr};  // changed under m_AccessLock
};
