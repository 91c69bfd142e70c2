// CBaseAllocator: IMemAllocator with a pool of CMediaSample that really blocks.
//
//   SetProperties --> Commit --> GetBuffer/ReleaseBuffer ... --> Decommit --> (all back) Free
//
// - SetProperties fixes count, size, alignment and prefix; refused while committed
//   (VFW_E_ALREADY_COMMITTED) or with samples out (VFW_E_BUFFERS_OUTSTANDING).
// - Commit makes the samples (Alloc hook) and allows GetBuffer. VFW_E_SIZENOTSET before
//   SetProperties.
// - GetBuffer hands out a free sample with one reference; with none free it waits until one
//   comes back, or answers VFW_E_TIMEOUT at once with AM_GBF_NOWAIT. After Decommit (or while
//   not committed) it fails with VFW_E_NOT_COMMITTED, and Decommit wakes every waiter.
// - A sample comes back on its last Release (ReleaseBuffer). Decommit frees the memory (Free
//   hook) once every sample is back; until then the allocator keeps itself alive with a
//   reference of its own, so outstanding samples stay valid even when every pin has let go.
//   Commit while a decommit waits for its samples just cancels the decommit.
//
// Threads: every method may be called on any thread; one lock (m_Lock) guards the pool and
// the flags, and GetBuffer waits on a condition tied to it. The Alloc and Free hooks run with
// m_Lock held and must not call back into the allocator.
#pragma once

#include <condition_variable>

#include "platform/base/critical_section.h"
#include "platform/base/media_sample.h"
#include "platform/base/unknown_object.h"

class CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(const char* name, IUnknown* outer, HRESULT* phr);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  // Adds IMemAllocator.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemAllocator. SetProperties validates and records the request and reports it back as
  // granted; allocators with limits override it. E_POINTER for null arguments.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  // Times are ignored. *ppBuffer is null on failure.
  HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                    DWORD dwFlags) override;
  // Called by a sample's last Release; puts it back in the pool and wakes one waiter.
  HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

  // Samples made and not yet freed, and those in the pool now (for tests and diagnostics).
  LONG AllocatedCount();
  LONG FreeCount();

 protected:
  // Required: make m_lCount samples of m_lSize bytes (after m_lPrefix bytes of prefix,
  // aligned to m_lAlignment), put each on the free list with AddFree and set m_lAllocated.
  // Called by Commit with m_Lock held. E_OUTOFMEMORY when memory runs out.
  virtual HRESULT Alloc() = 0;
  // Required: delete every sample (all are on the free list, which TakeFree empties) and free
  // their memory; m_lAllocated becomes 0. Called with m_Lock held.
  virtual void Free() = 0;

  // Free-list helpers for Alloc and Free (m_Lock held).
  void AddFree(CMediaSample* sample);
  CMediaSample* TakeFree();

  CCritSec m_Lock;
  std::condition_variable_any m_Wake;  // a sample came back, or the allocator was decommitted
  CMediaSample* m_pFree = nullptr;     // guarded by m_Lock
  LONG m_lFree = 0;                    // guarded by m_Lock
  LONG m_lAllocated = 0;               // guarded by m_Lock
  LONG m_lCount = 0;                   // guarded by m_Lock
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  bool m_bCommitted = false;
  bool m_bDecommitInProgress = false;
  bool m_bSelfReference = false;       // a reference of its own, from Commit until freed

 private:
  // Frees when decommitted and all samples are back; returns whether the self reference must
  // be dropped (after m_Lock is released).
  bool FreeIfIdle();
};
