// CSource: a filter whose pins are CSourceStream output pins that push samples from their own
// threads.
//
// Pins enter themselves with AddPin from their constructor and leave with RemovePin from
// their destructor; the filter's destructor deletes every pin still in its list. State changes
// go to the pins (CBaseFilter): Pause from stopped makes each connected pin start its thread,
// Stop makes each stop it, waiting until the thread has finished its last delivery.
//
// Threads and locks: m_cStateLock is the filter's state lock and every pin's lock. It is
// re-entrant; hooks that take it (GetMediaType, CheckMediaType, DecideBufferSize) may call
// each other.
#pragma once

#include "platform/base/base_filter.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  // name: diagnostic string. outer: aggregating IUnknown or null. clsid: what GetClassID
  // reports.
  CSource(const char* name, IUnknown* outer, CLSID clsid, HRESULT* phr);
  CSource(const char* name, IUnknown* outer, CLSID clsid);
  // Deletes the pins still in the list.
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // Adds a pin at the end of the list (S_OK, or E_OUTOFMEMORY). The filter takes ownership.
  HRESULT AddPin(CSourceStream* pStream);
  // Takes a pin out of the list without deleting it; S_FALSE when it was not there.
  HRESULT RemovePin(CSourceStream* pStream);
  // Index of the pin in the list, or -1.
  int FindPinNumber(IPin* iPin);

  CCritSec* pStateLock() { return &m_cStateLock; }

 protected:
  int m_iPins = 0;                       // guarded by m_cStateLock
  CSourceStream** m_paStreams = nullptr; // new[]; guarded by m_cStateLock
  CCritSec m_cStateLock;
};
