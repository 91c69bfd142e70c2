// CAviMux's input and output pins.
#include "platform/filters/avi_mux_pins.h"

#include <algorithm>

#include "platform/filters/avi_mux.h"
#include "platform/filters/avi_mux_format.h"
#include "platform/media/graph_topology.h"
#include "platform/media/media_guids.h"

CAviMuxInputPin::CAviMuxInputPin(CAviMux* filter, HRESULT* phr)
    : CBaseInputPin("AVI Mux input", filter, filter->pStateLock(), phr, u"Input 01"), m_pMux(filter) {}

HRESULT CAviMuxInputPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  return AviFormatFromMediaType(*pmt, nullptr);
}

HRESULT CAviMuxInputPin::Receive(IMediaSample* pSample) {
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* changed = nullptr;
  if (pSample->GetMediaType(&changed) == S_OK && changed) {
    HRESULT copied = S_OK;
    const CMediaType type(*changed, &copied);
    DeleteMediaType(changed);
    if (FAILED(copied)) return copied;
    if (type != m_mt) return VFW_E_INVALIDMEDIATYPE;
  }
  return m_pMux->Receive(pSample);
}

HRESULT CAviMuxInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pMux->EndOfStream();
}

CAviMuxOutputPin::CAviMuxOutputPin(CAviMux* filter, HRESULT* phr)
    : CBaseOutputPin("AVI Mux output", filter, filter->pStateLock(), phr, u"AVI Out") {}

HRESULT CAviMuxOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  return *pmt->Type() == MEDIATYPE_Stream && *pmt->Subtype() == MEDIASUBTYPE_Avi ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAviMuxOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Stream);
  pmt->SetSubtype(&MEDIASUBTYPE_Avi);
  pmt->SetFormatType(&FORMAT_None);
  pmt->SetSampleSize(1);
  pmt->SetTemporalCompression(FALSE);
  return S_OK;
}

HRESULT CAviMuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (!pAlloc || !pProp) return E_POINTER;
  pProp->cBuffers = std::max<LONG>(pProp->cBuffers, 1);
  pProp->cbBuffer = std::max(pProp->cbBuffer, kDeliveryBytes);
  pProp->cbAlign = std::max<LONG>(pProp->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  return actual.cBuffers >= 1 && actual.cbBuffer >= 1 ? S_OK : E_FAIL;
}

HRESULT CAviMuxOutputPin::CompleteConnect(IPin* pReceivePin) {
  const HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  CLSID peer = GUID_NULL;
  const ComPtr<IBaseFilter> filter = FilterOfPin(pReceivePin);
  m_bInPlace = filter && SUCCEEDED(filter->GetClassID(&peer)) && peer == CLSID_FileWriter;
  return S_OK;
}

HRESULT CAviMuxOutputPin::BreakConnect() {
  m_bInPlace = false;
  return CBaseOutputPin::BreakConnect();
}
