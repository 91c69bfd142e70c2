// CPosPassThru: IMediaSeeking that passes every call to the output pin connected to a given
// input pin, so seeking travels upstream from renderers and through transforms to the filter
// that can seek. Calls answer E_NOTIMPL when the input pin is not connected and E_NOINTERFACE
// when the upstream pin does not seek.
//
// Usually aggregated by a pin (outer = the pin's owner), which answers IID_IMediaSeeking with
// it; its lifetime is then the pin's. The input pin is borrowed and must outlive it.
// Threads: any; each call looks the upstream pin up again, holding a reference for the call.
#pragma once

#include "platform/base/unknown_object.h"
#include "platform/media/interfaces.h"

class CPosPassThru : public CUnknown, public IMediaSeeking {
 public:
  CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* inputPin);

  DECLARE_IUNKNOWN
  // Adds IMediaSeeking.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 protected:
  // The upstream pin's IMediaSeeking with one reference, or the failure described above.
  HRESULT GetPeerSeeking(IMediaSeeking** ppSeeking);

 private:
  IPin* m_pPin;  // borrowed
};
