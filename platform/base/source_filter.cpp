// CSource: the list of CSourceStream pins.
#include "platform/base/source_filter.h"

#include <new>

#include "platform/base/source_stream.h"

// Keeps the filter's pins in an array that grows by one slot per AddPin and closes up on
// RemovePin. Pins register and unregister themselves, so the destructor only has to delete the
// last pin until the count reaches zero.
CSource::CSource(const char* name, IUnknown* outer, CLSID clsid, HRESULT*) : CSource(name, outer, clsid) {}

CSource::CSource(const char* name, IUnknown* outer, CLSID clsid) : CBaseFilter(name, outer, &m_cStateLock, clsid) {}

CSource::~CSource() {
  // Each pin's destructor takes itself out of the list.
  while (m_iPins != 0) delete m_paStreams[m_iPins - 1];
  delete[] m_paStreams;
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  if (n < 0 || n >= m_iPins) return nullptr;
  return m_paStreams[n];
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  auto** streams = new (std::nothrow) CSourceStream*[m_iPins + 1];
  // The old array is still untouched here, so a failed allocation leaves the list as it was.
  if (streams == nullptr) return E_OUTOFMEMORY;
  for (int i = 0; i < m_iPins; ++i) streams[i] = m_paStreams[i];
  streams[m_iPins] = pStream;
  delete[] m_paStreams;
  m_paStreams = streams;
  ++m_iPins;
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    if (m_paStreams[i] != pStream) continue;
    // Later pins move down one index: removing B from A, B, C leaves A, C, and C's number changes
    // from 2 to 1.
    for (int j = i + 1; j < m_iPins; ++j) m_paStreams[j - 1] = m_paStreams[j];
    --m_iPins;
    if (m_iPins == 0) {
      delete[] m_paStreams;
      m_paStreams = nullptr;
    }
    IncrementPinVersion();
    return S_OK;
  }
  return S_FALSE;
}

int CSource::FindPinNumber(IPin* iPin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    // The cast matters because the IPin base can sit at a different address than the CSourceStream
    // object.
    if (static_cast<IPin*>(m_paStreams[i]) == iPin) return i;
  }
  return -1;
}
