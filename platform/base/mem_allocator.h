// CMemAllocator: the ordinary allocator, whose samples share one block of heap memory.
// Commit allocates the block (count x (prefix + size), each buffer aligned as asked) and the
// samples; the block is freed once decommitted and every sample is back. See CBaseAllocator
// for threads and states.
#pragma once

#include <cstddef>

#include "platform/base/base_allocator.h"

class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr);
  ~CMemAllocator() override;

  // Rounds the buffer size up so that prefix + size is a multiple of the alignment, and
  // refuses an alignment that is not a power of two (VFW_E_BADALIGN) or negative counts and
  // sizes (E_INVALIDARG).
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

 protected:
  HRESULT Alloc() override;
  void Free() override;

 private:
  BYTE* m_pBuffer = nullptr;     // the block; guarded by m_Lock
  size_t m_blockAlignment = 1;   // what m_pBuffer was allocated with
};

// A new CMemAllocator as IMemAllocator with one reference in *ppAllocator. E_POINTER for
// null, E_OUTOFMEMORY when it cannot be made.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);
