// CNullRenderer and its input pin: cueing, end of stream and completion, and registration.
#include "platform/filters/null_renderer.h"

#include <new>

#include "platform/com/class_registry.h"
#include "platform/filters/stock_class_factory.h"
#include "platform/media/media_guids.h"

namespace {

// Registration is a side effect of constructing the namespace-scope object below, during static
// initialization, so no code has to call a registration function.
struct NullRendererRegistrar {
  NullRendererRegistrar() {
    CoRegisterClassEntry(ClassEntry{CLSID_NullRenderer, "Null Renderer", &CNullRenderer::CreateInstance, 0, 0});
  }
};
const NullRendererRegistrar registrar;

}  // namespace

// The pin is given the filter's own state lock, so connection changes on the pin and state changes
// on the filter exclude each other.
CNullRendererInputPin::CNullRendererInputPin(CNullRenderer* filter, HRESULT* phr)
    : CBaseInputPin("Null Renderer input", filter, &filter->m_csFilter, phr, u"In"), m_pRenderer(filter) {}

HRESULT CNullRendererInputPin::CheckMediaType(const CMediaType*) { return S_OK; }

// The base check comes first, and any answer but S_OK goes back unchanged without touching the
// cue. The sample is neither stored nor referenced, so returning is what discards it.
HRESULT CNullRendererInputPin::Receive(IMediaSample* pSample) {
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  if (m_pRenderer->EndOfStreamReceived()) return S_FALSE;
  m_pRenderer->OnSample();
  return S_OK;
}

HRESULT CNullRendererInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pRenderer->OnEndOfStream();
}

HRESULT CNullRendererInputPin::BeginFlush() {
  // The flushing flag goes up first, so an end of stream racing with the flush sees it.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  m_pRenderer->OnBeginFlush();
  return hr;
}

HRESULT CNullRenderer::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return CreateStockInstance<CNullRenderer>(pUnkOuter, riid, ppv);
}

CNullRenderer::CNullRenderer(HRESULT* phr)
    : CBaseFilter("Null Renderer", nullptr, &m_csFilter, CLSID_NullRenderer, phr), m_evCued(TRUE, phr) {
  m_pInput = new (std::nothrow) CNullRendererInputPin(this, phr);
  if (m_pInput) {
    m_pPosition = new (std::nothrow)
        CPosPassThru("Null Renderer seeking", GetOwner(), phr, static_cast<IPin*>(m_pInput));
  }
  // The pass-through is made only after the pin, so a null m_pPosition covers the failure of
  // either. GetPinCount and GetPin test it for the same reason.
  if (!m_pPosition && phr) *phr = E_OUTOFMEMORY;
}

CNullRenderer::~CNullRenderer() {
  // The pass-through was built on the pin's IPin, so it goes before the pin.
  delete m_pPosition;
  delete m_pInput;
}

HRESULT CNullRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  // The pass-through has this filter as its outer object, so its delegating query would come
  // straight back here; the non-delegating one ends the chain.
  if (riid == IID_IMediaSeeking && m_pPosition) return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CNullRenderer::GetPinCount() { return m_pPosition ? 1 : 0; }

CBasePin* CNullRenderer::GetPin(int n) { return n == 0 && m_pPosition ? m_pInput : nullptr; }

ULONG CNullRenderer::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

HRESULT CNullRenderer::Stop() {
  CAutoLock lock(&m_csFilter);
  const HRESULT hr = CBaseFilter::Stop();
  CAutoLock stream(&m_csStream);
  // From here a late OnSample or OnEndOfStream finds the stream stopped and changes nothing, so
  // the flags cleared below stay cleared.
  m_stream = State_Stopped;
  m_bEndOfStream = false;
  m_bCompletePosted = false;
  m_evCued.Reset();
  return hr;
}

HRESULT CNullRenderer::Pause() {
  CAutoLock lock(&m_csFilter);
  {
    CAutoLock stream(&m_csStream);
    // Pausing from running skips this reset: the cue and a completion already posted survive, so a
    // later Run does not post EC_COMPLETE again.
    if (m_stream == State_Stopped) {
      // A new stream: nothing has cued it yet.
      m_bEndOfStream = false;
      m_bCompletePosted = false;
      m_evCued.Reset();
    }
  }
  const HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  {
    CAutoLock stream(&m_csStream);
    m_stream = State_Paused;
  }
  if (!m_pInput->IsConnected()) m_evCued.Set();
  return m_evCued.Check() ? S_OK : S_FALSE;
}

HRESULT CNullRenderer::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  // Going through Pause resets the stream's flags. Pause takes m_csFilter again on the same
  // thread, so the lock must be recursive. Its S_FALSE is not a failure, so Run does not wait for
  // a cue.
  if (m_State == State_Stopped) {
    hr = Pause();
    if (FAILED(hr)) return hr;
  }
  hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  CAutoLock stream(&m_csStream);
  m_stream = State_Running;
  // m_csStream makes this and OnEndOfStream exclusive: an end of stream that came before m_stream
  // became running is posted here, a later one is posted there, and neither is posted twice.
  if (m_bEndOfStream && !m_bCompletePosted) {
    m_bCompletePosted = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
  return hr;
}

HRESULT CNullRenderer::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  {
    CAutoLock lock(&m_csFilter);
    *State = m_State;
    // Only the paused state can be waiting for a cue. The state reported is the one read here,
    // even if it changes during the wait below.
    if (m_State != State_Paused) return S_OK;
  }
  // Waits without the state lock, so a Run or Stop from another thread is not held up.
  return m_evCued.Wait(dwMilliSecsTimeout) ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

bool CNullRenderer::EndOfStreamReceived() {
  CAutoLock stream(&m_csStream);
  return m_bEndOfStream;
}

void CNullRenderer::OnSample() {
  CAutoLock stream(&m_csStream);
  if (m_stream != State_Stopped && !m_pInput->IsFlushing()) m_evCued.Set();
}

HRESULT CNullRenderer::OnEndOfStream() {
  CAutoLock stream(&m_csStream);
  // An end of stream that lost the race with a flush or Stop belongs to the old stream.
  if (m_stream == State_Stopped || m_pInput->IsFlushing() || m_bEndOfStream) return S_OK;
  m_bEndOfStream = true;
  // End of stream cues as a sample does, so a stream without samples still completes its Pause.
  m_evCued.Set();
  if (m_stream == State_Running) {
    m_bCompletePosted = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
  return S_OK;
}

void CNullRenderer::OnBeginFlush() {
  CAutoLock stream(&m_csStream);
  m_bEndOfStream = false;
  m_bCompletePosted = false;
  // While running the cue stays set, so a Pause after the flush answers S_OK at once. Clearing the
  // two flags above lets the data after a seek complete with an EC_COMPLETE of its own.
  if (m_stream == State_Paused) m_evCued.Reset();
}
