// CEnumMediaTypes: IEnumMediaTypes over a pin's GetMediaType(int, CMediaType*) list. It holds
// a reference on the pin (so on its filter). When the pin's type version changes after the
// enumerator was made (or Reset), Next and Skip answer VFW_E_ENUM_OUT_OF_SYNC until Reset.
// Threads: one user at a time; GetMediaType is called under the filter's state lock.
#pragma once

#include "platform/base/base_pin.h"

class CEnumMediaTypes final : public IEnumMediaTypes {
 public:
  // Starts at position; takes a reference on pin.
  explicit CEnumMediaTypes(CBasePin* pin, ULONG position = 0);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Each type handed out comes from CreateMediaType; the caller frees it with DeleteMediaType.
  // S_FALSE when fewer than cMediaTypes were left. pcFetched may be null only when
  // cMediaTypes is 1. E_OUTOFMEMORY when a copy cannot be made (those already handed out
  // stay the caller's).
  HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cMediaTypes) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** ppEnum) override;

 private:
  ~CEnumMediaTypes();

  std::atomic<LONG> m_cRef{1};
  CBasePin* m_pPin;  // counted
  ULONG m_Position;
  LONG m_Version;
};
