// CTransformFilter: pin creation, streaming start and stop, and the receive path.
#include "platform/base/transform_filter.h"

#include "platform/base/stage_times.h"

// Moves media samples from the input pin to the output pin and governs when that may happen. Data
// comes in through Receive, which gets an output buffer from InitializeOutputSample, has Transform
// fill it and delivers it; end of stream, flushes and new segments are passed straight on. GetPin
// has to succeed before anything can stream, since the pins do not exist until then. Pause and
// Stop bracket the streaming and meet the receive path at m_csReceive, while m_bSampleSkipped
// carries a dropped sample over to the next one.
CTransformFilter::CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

int CTransformFilter::GetPinCount() { return 2; }

// Pins are handed out without a new reference; the filter keeps ownership.
CBasePin* CTransformFilter::GetPin(int n) {
  CAutoLock lock(&m_csFilter);
  // Testing the input pin alone is enough: a failed attempt resets both pointers, so the pins
  // exist together or not at all, and the next call tries again.
  if (m_pInput == nullptr) {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransformInputPin("transform input pin", this, &hr, u"XForm In");
    if (m_pInput != nullptr && SUCCEEDED(hr)) {
      m_pOutput = new (std::nothrow) CTransformOutputPin("transform output pin", this, &hr, u"XForm Out");
    }
    if (m_pInput == nullptr || m_pOutput == nullptr || FAILED(hr)) {
      delete m_pInput;
      delete m_pOutput;
      m_pInput = nullptr;
      m_pOutput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  if (m_pInput == nullptr || !m_pInput->IsConnected() || m_pOutput == nullptr || !m_pOutput->IsConnected()) {
    // Nothing streamed; just let the connected pin (if any) decommit.
    m_bEOSDelivered = FALSE;
    return CBaseFilter::Stop();
  }
  // Refuse new samples first, then wait for the one in progress (m_csReceive).
  m_pInput->Inactive();
  // Held to the end of the method, so the output pin is shut down and StopStreaming runs with no
  // Receive in progress.
  CAutoLock receive(&m_csReceive);
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  if (SUCCEEDED(hr)) {
    // This path does not go through CBaseFilter::Stop, so it records the new state itself.
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

HRESULT CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) return S_OK;
  if (m_pInput == nullptr || !m_pInput->IsConnected()) {
    // Nothing will arrive: tell downstream at once so it does not wait for us.
    if (m_pOutput != nullptr && m_pOutput->IsConnected() && !m_bEOSDelivered) {
      m_pOutput->DeliverEndOfStream();
      // Keeps a pause, run, pause sequence from sending end of stream twice; Stop clears the flag,
      // so the next start sends it again.
      m_bEOSDelivered = TRUE;
    }
  } else if (m_pOutput != nullptr && m_pOutput->IsConnected() && m_State == State_Stopped) {
    // Reached only from stopped, so going from running back to paused does not call StartStreaming
    // a second time.
    CAutoLock receive(&m_csReceive);
    hr = StartStreaming();
  }
  // The base pauses only after StartStreaming has succeeded; otherwise the hook's failure code is
  // what the caller gets.
  if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
  *ppOutSample = nullptr;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  HRESULT timed = pSample->GetTime(&start, &stop);
  const bool hasTime = SUCCEEDED(timed);
  // GetTime has a success code for a sample with a start time but no stop time, so only S_OK means
  // that both values are valid.
  const bool hasStop = timed == S_OK;

  DWORD flags = 0;
  if (m_bSampleSkipped) flags |= AM_GBF_PREVFRAMESKIPPED;
  if (pSample->IsSyncPoint() != S_OK) flags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* out = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, hasTime ? &start : nullptr, hasStop ? &stop : nullptr, flags);
  if (FAILED(hr)) return hr;

  if (hasTime) {
    out->SetTime(&start, hasStop ? &stop : nullptr);
  } else {
    // Samples are reused by the allocator, so missing times are cleared explicitly; otherwise
    // those of an earlier use could remain.
    out->SetTime(nullptr, nullptr);
  }
  LONGLONG mediaStart = 0;
  LONGLONG mediaStop = 0;
  if (pSample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) {
    out->SetMediaTime(&mediaStart, &mediaStop);
  } else {
    out->SetMediaTime(nullptr, nullptr);
  }
  out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
  // If Transform drops sample 2 of 4, sample 3 is marked here even when its input is continuous.
  // Delivering it clears m_bSampleSkipped, so sample 4 follows its own input again.
  out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK || m_bSampleSkipped);
  out->SetPreroll(pSample->IsPreroll() == S_OK);
  *ppOutSample = out;
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
  if (m_pOutput == nullptr || !m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(pSample, &out);
  if (FAILED(hr)) return hr;
  {
    const stage_times::StageTimer timer(stage_times::Stage::kTransform);
    hr = Transform(pSample, out);
  }
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(out);
    m_bSampleSkipped = FALSE;
  } else if (hr == S_FALSE) {
    // Dropped on purpose: the next sample is marked as a discontinuity.
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    hr = S_OK;
  } else if (FAILED(hr)) {
    // Nothing more will come out of this stream; tell the graph rather than let it wait for a
    // completion that never arrives.
    NotifyEvent(EC_ERRORABORT, hr, 0);
  }
  out->Release();
  return hr;
}

// The input pin calls this holding m_csReceive, so end of stream cannot overtake a sample still
// being transformed.
HRESULT CTransformFilter::EndOfStream() {
  if (m_pOutput == nullptr) return VFW_E_NOT_CONNECTED;
  return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
  if (m_pOutput == nullptr) return VFW_E_NOT_CONNECTED;
  return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
  if (m_pOutput == nullptr) return VFW_E_NOT_CONNECTED;
  return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (m_pOutput == nullptr) return VFW_E_NOT_CONNECTED;
  return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}

HRESULT CTransformFilter::StartStreaming() { return S_OK; }
HRESULT CTransformFilter::StopStreaming() { return S_OK; }
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
HRESULT CTransformFilter::AlterQuality(Quality) { return S_FALSE; }
