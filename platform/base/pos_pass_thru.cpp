// CPosPassThru: each IMediaSeeking call goes to the upstream output pin's IMediaSeeking.
#include "platform/base/pos_pass_thru.h"

#include "platform/com/com_ptr.h"

// Forwards seeking calls one filter upstream, keeping no seeking state of its own. Each
// IMediaSeeking method asks GetPeerSeeking for the interface of the pin currently connected to
// m_pPin, returns its failure if there is none, and otherwise hands over the arguments and the
// answer unchanged. Since nothing is cached, a reconnected input pin is picked up by the next
// call. When the upstream filter also uses such an object, the call travels on from there in the
// same way.
CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* inputPin)
    : CUnknown(name, outer), m_pPin(inputPin) {
  // Construction still completes with a null pin; GetPeerSeeking then answers E_NOTIMPL to each
  // call.
  if (inputPin == nullptr && phr != nullptr) *phr = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppSeeking) {
  *ppSeeking = nullptr;
  if (m_pPin == nullptr) return E_NOTIMPL;
  ComPtr<IPin> upstream;
  if (FAILED(m_pPin->ConnectedTo(upstream.put())) || !upstream) return E_NOTIMPL;
  // The seeking interface carries its own reference, so it stays valid after upstream releases the
  // pin on return.
  HRESULT hr = upstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppSeeking));
  // Whatever code the query failed with, callers see E_NOINTERFACE, which keeps "cannot seek"
  // apart from "not connected".
  return SUCCEEDED(hr) && *ppSeeking != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT CPosPassThru::GetCapabilities(DWORD* pCapabilities) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->GetCapabilities(pCapabilities);
}

HRESULT CPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  // The flags are both input and output: the peer clears those it lacks, and S_FALSE for a partial
  // match passes through as a success.
  return peer->CheckCapabilities(pCapabilities);
}

HRESULT CPosPassThru::IsFormatSupported(const GUID* pFormat) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  // S_FALSE, meaning unsupported, is a success code, so callers must compare with S_OK rather than
  // use SUCCEEDED.
  return peer->IsFormatSupported(pFormat);
}

HRESULT CPosPassThru::QueryPreferredFormat(GUID* pFormat) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->QueryPreferredFormat(pFormat);
}

HRESULT CPosPassThru::GetTimeFormat(GUID* pFormat) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->GetTimeFormat(pFormat);
}

HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->IsUsingTimeFormat(pFormat);
}

HRESULT CPosPassThru::SetTimeFormat(const GUID* pFormat) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  // The format is held upstream, so it sets the unit of later positions and durations for others
  // who seek through the same peer.
  return peer->SetTimeFormat(pFormat);
}

HRESULT CPosPassThru::GetDuration(LONGLONG* pDuration) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->GetDuration(pDuration);
}

HRESULT CPosPassThru::GetStopPosition(LONGLONG* pStop) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->GetStopPosition(pStop);
}

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  // This is the upstream filter's idea of the position, with no correction for samples still
  // queued or being rendered downstream.
  return peer->GetCurrentPosition(pCurrent);
}

HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
}

HRESULT CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  // A source that seeks with CSourceStream::RestartStream flushes downstream within this call, so
  // the caller must hold no lock that the flush or the streaming thread needs.
  return peer->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

HRESULT CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  // Both values come from a single peer lookup, whereas separate GetCurrentPosition and
  // GetStopPosition calls could straddle a reconnection.
  return peer->GetPositions(pCurrent, pStop);
}

HRESULT CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->GetAvailable(pEarliest, pLatest);
}

HRESULT CPosPassThru::SetRate(double dRate) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  // The rate is not checked here; zero or negative values are for the peer to accept or refuse.
  return peer->SetRate(dRate);
}

HRESULT CPosPassThru::GetRate(double* pdRate) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->GetRate(pdRate);
}

HRESULT CPosPassThru::GetPreroll(LONGLONG* pllPreroll) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.put());
  if (FAILED(hr)) return hr;
  return peer->GetPreroll(pllPreroll);
}
