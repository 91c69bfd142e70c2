// CMediaSample: IMediaSample over a buffer that an allocator owns.
//
// A sample carries its buffer (pointer, size, actual length), stream times, media times, the
// sync-point, preroll and discontinuity flags, and optionally a media type that changed with
// it. GetBuffer hands a sample out with one reference; when the last reference goes, the
// sample clears its times, flags and type and goes back to its allocator (ReleaseBuffer). A
// sample without an allocator deletes itself instead.
//
// Threads: one owner at a time uses a sample (the thread that got it from the allocator, then
// whichever pin it was delivered to); AddRef and Release are atomic, so references may be
// given back on any thread.
#pragma once

#include <atomic>

#include "platform/media/interfaces.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
 public:
  // name: diagnostic string. allocator: owner of the sample, borrowed (may be null).
  // buffer/length: the memory the sample describes, owned by the allocator.
  CMediaSample(const char* name, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer = nullptr,
               LONG length = 0);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  // IUnknown: IMediaSample and IUnknown.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // At 0: reset and back to the allocator (see above).
  ULONG Release() override;

  // IMediaSample.
  HRESULT GetPointer(BYTE** ppBuffer) override;
  LONG GetSize() override;
  // VFW_E_SAMPLE_TIME_NOT_SET when no time is set; VFW_S_NO_STOP_TIME (end = start + 1) when
  // only a start is.
  HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  // Null start clears both times; null end sets only the start.
  HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL bIsPreroll) override;
  LONG GetActualDataLength() override;
  // VFW_E_BUFFER_OVERFLOW when length exceeds the buffer or is negative.
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  // Null clears the type; otherwise the sample keeps a copy. E_OUTOFMEMORY when it cannot.
  HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
  // VFW_E_MEDIA_TIME_NOT_SET when none is set.
  HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  // Null start clears the media times.
  HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

  // Points the sample at another buffer (for allocators that move memory). E_POINTER for a
  // null buffer with a length, E_INVALIDARG for a negative length.
  HRESULT SetPointer(BYTE* buffer, LONG length);

 protected:
  friend class CBaseAllocator;

  // Clears times, flags, actual length and type before the sample goes back to its pool.
  void ResetForReuse();

  enum : DWORD {
    kTimeValid = 0x1,
    kStopValid = 0x2,
    kMediaTimeValid = 0x4,
    kSyncPoint = 0x8,
    kPreroll = 0x10,
    kDiscontinuity = 0x20,
  };

  const char* m_pName;
  CBaseAllocator* m_pAllocator;
  BYTE* m_pBuffer;
  LONG m_cbBuffer;
  LONG m_lActual = 0;
  DWORD m_dwFlags = 0;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONGLONG m_MediaEnd = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;  // CreateMediaType copy, or null
  std::atomic<LONG> m_cRef{0};
  CMediaSample* m_pNext = nullptr;        // the allocator's free list; guarded by its lock
};
