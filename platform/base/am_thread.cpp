// CAMThread: the command handshake between callers and the worker thread.
#include "platform/base/am_thread.h"

#include "platform/win32/threads.h"

// The request event is manual-reset so CheckRequest can look at a command without taking it;
// Reply resets it.
CAMThread::CAMThread(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread() { Close(); }

DWORD CAMThread::InitialThreadProc(LPVOID pv) { return static_cast<CAMThread*>(pv)->ThreadProc(); }

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (ThreadExists()) return FALSE;
  m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, nullptr);
  return m_hThread != nullptr ? TRUE : FALSE;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
  m_dwParam = dwParam;
  m_EventSend.Set();
  // The worker may end instead of answering (its ThreadProc returned); don't wait for ever then.
  HANDLE waits[] = {m_EventComplete, m_hThread.load()};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return static_cast<DWORD>(E_FAIL);
  return m_dwReturnVal;
}

void CAMThread::Close() {
  CAutoLock lock(&m_AccessLock);
  HANDLE thread = m_hThread.load();
  if (thread == nullptr) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  m_hThread = nullptr;
}

DWORD CAMThread::GetRequest() {
  m_EventSend.Wait(INFINITE);
  return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
  if (!m_EventSend.Check()) return FALSE;
  if (pParam != nullptr) *pParam = m_dwParam;
  return TRUE;
}

void CAMThread::Reply(DWORD dw) {
  m_dwReturnVal = dw;
  m_EventSend.Reset();
  m_EventComplete.Set();
}
