// CMemAllocator: one heap block carved into equal, aligned buffers.
#include "platform/base/mem_allocator.h"

#include <cstddef>
#include <new>

// Carves one heap block into the buffers of a set of samples. SetProperties settles count, size,
// prefix and alignment in the base class, Alloc builds the block and one sample per buffer from
// them, and Free undoes both. The samples point into the block, so they have to be deleted before
// it goes.
CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr) : CBaseAllocator(name, outer, phr) {}

// A committed allocator holds a reference on itself until its memory is freed, so there is
// nothing left to free here.
CMemAllocator::~CMemAllocator() = default;

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
  const LONG align = pRequest->cbAlign;
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
  // Round prefix + size up to the alignment, so every buffer starts aligned.
  const int64_t whole = static_cast<int64_t>(pRequest->cbBuffer) + pRequest->cbPrefix;
  // With a size of 1000, a prefix of 10 and an alignment of 16, 1010 rounds up to 1024 and the
  // size passed on becomes 1014.
  const int64_t rounded = (whole + align - 1) / align * align;
  // The sum is 64-bit because rounding can push a size near the LONG maximum past what cbBuffer
  // holds.
  if (rounded - pRequest->cbPrefix > 0x7FFFFFFF) return E_OUTOFMEMORY;
  ALLOCATOR_PROPERTIES adjusted = *pRequest;
  adjusted.cbBuffer = static_cast<LONG>(rounded - pRequest->cbPrefix);
  return CBaseAllocator::SetProperties(&adjusted, pActual);
}

HRESULT CMemAllocator::Alloc() {
  const int64_t stride = static_cast<int64_t>(m_lSize) + m_lPrefix;
  const int64_t total = stride * m_lCount;
  // A count of zero makes total zero and returns here, before the division by it.
  if (total <= 0 || total / m_lCount != stride) return E_OUTOFMEMORY;
  m_blockAlignment = static_cast<size_t>(m_lAlignment) < alignof(std::max_align_t) ? alignof(std::max_align_t)
                                                                                   : static_cast<size_t>(m_lAlignment);
  m_pBuffer = static_cast<BYTE*>(::operator new(static_cast<size_t>(total), std::align_val_t(m_blockAlignment), std::nothrow));
  if (m_pBuffer == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < m_lCount; ++i) {
    HRESULT hr = S_OK;
    BYTE* start = m_pBuffer + i * stride + m_lPrefix;
    CMediaSample* sample = new (std::nothrow) CMediaSample("sample", this, &hr, start, m_lSize);
    if (sample == nullptr || FAILED(hr)) {
      // This sample is not in the free list yet, so Free would miss it; Free then deletes the
      // earlier ones and the block.
      delete sample;
      Free();
      return E_OUTOFMEMORY;
    }
    AddFree(sample);
    ++m_lAllocated;
  }
  return S_OK;
}

void CMemAllocator::Free() {
  while (CMediaSample* sample = TakeFree()) delete sample;
  m_lAllocated = 0;
  if (m_pBuffer != nullptr) {
    ::operator delete(m_pBuffer, std::align_val_t(m_blockAlignment));
    m_pBuffer = nullptr;
  }
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  CMemAllocator* allocator = new (std::nothrow) CMemAllocator("memory allocator", nullptr, &hr);
  if (allocator == nullptr) {
    *ppAllocator = nullptr;
    return E_OUTOFMEMORY;
  }
  // This is the one reference the caller receives and must release.
  allocator->NonDelegatingAddRef();
  *ppAllocator = allocator;
  return S_OK;
}
