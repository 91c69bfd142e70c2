// CBaseAllocator: the pool, the waits for a free sample, and commit/decommit.
#include "platform/base/base_allocator.h"

#include <mutex>

CBaseAllocator::CBaseAllocator(const char* name, IUnknown* outer, HRESULT*) : CUnknown(name, outer) {}

// Frees no samples itself. A successful Commit takes a self reference that lasts until Free has
// run, so reference counting does not get here while that pool exists.
CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
  CAutoLock lock(&m_Lock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // This also holds while a decommit waits for its samples, so a pool that Commit takes back still
  // matches the recorded properties.
  if (m_lAllocated != m_lFree) return VFW_E_BUFFERS_OUTSTANDING;
  m_lCount = pRequest->cBuffers;
  m_lSize = pRequest->cbBuffer;
  m_lAlignment = pRequest->cbAlign;
  m_lPrefix = pRequest->cbPrefix;
  *pActual = *pRequest;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == nullptr) return E_POINTER;
  CAutoLock lock(&m_Lock);
  pProps->cBuffers = m_lCount;
  pProps->cbBuffer = m_lSize;
  pProps->cbAlign = m_lAlignment;
  pProps->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CBaseAllocator::Commit() {
  CAutoLock lock(&m_Lock);
  if (m_bCommitted) return S_OK;
  if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  if (m_bDecommitInProgress) {
    // The samples were never freed: take the decommit back.
    m_bDecommitInProgress = false;
    m_bCommitted = true;
    return S_OK;
  }
  HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bCommitted = true;
  if (!m_bSelfReference) {
    m_bSelfReference = true;
    NonDelegatingAddRef();
  }
  return S_OK;
}

// Refuses new buffers at once but frees the pool only when it is idle. With 4 samples allocated
// and 3 free, FreeIfIdle returns false here, and the ReleaseBuffer that brings m_lFree to 4 does
// the freeing.
HRESULT CBaseAllocator::Decommit() {
  bool dropSelf = false;
  {
    CAutoLock lock(&m_Lock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = false;
    m_bDecommitInProgress = true;
    m_Wake.notify_all();
    dropSelf = FreeIfIdle();
  }
  // Done after the block has unlocked m_Lock: this can be the last reference, and the lock is a
  // member of the object being deleted.
  if (dropSelf) NonDelegatingRelease();
  return S_OK;
}

// Called with m_Lock held by both Decommit and ReleaseBuffer, so whichever makes the pool idle
// frees it. True hands the caller the duty to release the self reference; clearing the flag here
// keeps it from being dropped twice.
bool CBaseAllocator::FreeIfIdle() {
  if (!m_bDecommitInProgress || m_lFree != m_lAllocated) return false;
  m_bDecommitInProgress = false;
  Free();
  if (!m_bSelfReference) return false;
  m_bSelfReference = false;
  return true;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = nullptr;
  std::unique_lock<CCritSec> lock(m_Lock);
  // Each wake-up starts over from the flag. Several waiters may wake for one sample; those that
  // find the list empty wait again, and a decommit sends them out with VFW_E_NOT_COMMITTED.
  for (;;) {
    if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
    if (CMediaSample* sample = TakeFree()) {
      sample->m_cRef = 1;
      *ppBuffer = sample;
      return S_OK;
    }
    if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
    m_Wake.wait(lock);
  }
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  if (pBuffer == nullptr) return E_POINTER;
  bool dropSelf = false;
  {
    CAutoLock lock(&m_Lock);
    // The cast is unchecked, so pBuffer must be a CMediaSample of this pool.
    AddFree(static_cast<CMediaSample*>(pBuffer));
    m_Wake.notify_all();
    dropSelf = FreeIfIdle();
  }
  // Last, and outside the lock: this may delete the allocator.
  if (dropSelf) NonDelegatingRelease();
  return S_OK;
}

LONG CBaseAllocator::AllocatedCount() {
  CAutoLock lock(&m_Lock);
  return m_lAllocated;
}

LONG CBaseAllocator::FreeCount() {
  CAutoLock lock(&m_Lock);
  return m_lFree;
}

// Pushes on the head, where TakeFree pops, so the sample returned last is handed out first.
// m_lFree must move with the list because FreeIfIdle compares it with m_lAllocated.
void CBaseAllocator::AddFree(CMediaSample* sample) {
  sample->m_pNext = m_pFree;
  m_pFree = sample;
  ++m_lFree;
}

CMediaSample* CBaseAllocator::TakeFree() {
  CMediaSample* sample = m_pFree;
  if (sample != nullptr) {
    m_pFree = sample->m_pNext;
    sample->m_pNext = nullptr;
    --m_lFree;
  }
  return sample;
}
