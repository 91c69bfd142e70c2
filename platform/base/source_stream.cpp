// CSourceStream: the streaming thread's command loop and its sample loop.
#include "platform/base/source_stream.h"

#include "platform/win32/events.h"

CSourceStream::CSourceStream(const char* name, HRESULT* phr, CSource* filter, LPCWSTR pinName)
    : CAMThread(phr), CBaseOutputPin(name, filter, filter->pStateLock(), phr, pinName), m_pFilter(filter) {
  if (m_evStreamingStopped == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  m_evStreamingStopped.Set();
  HRESULT hr = m_pFilter->AddPin(this);
  if (phr != nullptr && FAILED(hr)) *phr = hr;
}

CSourceStream::~CSourceStream() { m_pFilter->RemovePin(this); }

HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pmt) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(pmt);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mine;
  if (FAILED(GetMediaType(&mine))) return E_FAIL;
  return mine == *pmt ? S_OK : E_FAIL;
}

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) return S_FALSE;
  if (!Create()) return E_FAIL;
  hr = Init();
  if (FAILED(hr)) {
    // OnThreadCreate refused: the thread has ended on its own.
    Close();
    return hr;
  }
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // Decommit first: a thread waiting for a sample fails out of GetDeliveryBuffer and sees the
  // Stop between samples.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
  return S_OK;
}

HRESULT CSourceStream::RestartStream(const std::function<HRESULT()>& reposition) {
  CAutoLock commands(&m_AccessLock);
  if (!ThreadExists()) return reposition();
  DeliverBeginFlush();
  // A loop that ended by itself (end of stream, a failure, or downstream refused a sample) has
  // left the worker waiting for its next command: there is nothing to stop, and the round trip
  // to the worker would only cost two thread switches. The flag cannot be cleared under us:
  // only a Pause or Run clears it, and m_AccessLock keeps those out.
  if (!m_evStreamingStopped.Check()) Stop();
  HRESULT hr = reposition();
  DeliverEndFlush();
  Pause();
  return FAILED(hr) ? hr : S_OK;
}

DWORD CSourceStream::ThreadProc() {
  DWORD command;
  do {
    command = GetRequest();
    if (command != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (command != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(S_OK);

  do {
    command = GetRequest();
    switch (command) {
      case CMD_EXIT:
        Reply(S_OK);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        // Marked as streaming before the caller hears back, so nobody sees a gap.
        m_streamResult.store(S_OK);
        m_evStreamingStopped.Reset();
        Reply(S_OK);
        hr = DoBufferProcessingLoop();
        // Marked as stopped before the idle work, so a seek meanwhile needs no Stop.
        m_evStreamingStopped.Set();
        if (hr == S_OK && !CheckRequest(nullptr)) OnStreamingIdle();
        break;
      case CMD_STOP:
        Reply(S_OK);
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  } while (command != CMD_EXIT);

  hr = OnThreadDestroy();
  return SUCCEEDED(hr) ? 0 : 1;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  DWORD command;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        Sleep(1);
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        // Downstream refused (flushing, stopped or failed): stop pushing until told again.
        if (hr != S_OK) {
          if (FAILED(hr)) m_streamResult.store(hr);
          return S_OK;
        }
      } else if (hr == S_FALSE) {
        sample->Release();
        // Downstream answers here whether it could finish its work (a file's last bytes).
        hr = DeliverEndOfStream();
        if (FAILED(hr)) m_streamResult.store(hr);
        return S_OK;
      } else {
        sample->Release();
        m_streamResult.store(hr);
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    // A command waits: Run and Pause change nothing here; anything but Stop is answered and
    // the loop goes on. Stop is answered by ThreadProc.
    if (command == CMD_RUN || command == CMD_PAUSE) {
      Reply(S_OK);
    } else if (command != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (command != CMD_STOP);
  return S_FALSE;
}
