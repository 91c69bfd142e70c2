// CEnumPins: IEnumPins over a CBaseFilter's pins, in GetPin order. It holds a reference on the
// filter. When the filter's pin version changes after the enumerator was made (or Reset),
// Next and Skip answer VFW_E_ENUM_OUT_OF_SYNC until Reset.
// Threads: one user at a time; the filter's pin hooks are called under its state lock.
#pragma once

#include "platform/base/base_filter.h"

class CEnumPins final : public IEnumPins {
 public:
  // Starts at position; takes a reference on filter.
  explicit CEnumPins(CBaseFilter* filter, ULONG position = 0);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Each pin handed out carries one reference. S_FALSE when fewer than cPins were left.
  // pcFetched may be null only when cPins is 1.
  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cPins) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** ppEnum) override;

 private:
  ~CEnumPins();

  std::atomic<LONG> m_cRef{1};
  CBaseFilter* m_pFilter;  // counted
  ULONG m_Position;
  LONG m_Version;
};
