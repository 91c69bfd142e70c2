// CMediaSample: the properties of one buffer, and its return to the allocator's pool.
#include "platform/base/media_sample.h"

#include "platform/base/base_allocator.h"
#include "platform/base/unknown_object.h"
#include "platform/media/media_type.h"

// Describes one buffer it does not own, together with times, flags and an optional media type, and
// recycles itself through its allocator. Bits in m_dwFlags say which stored times are valid, so
// setters and getters work through those bits and clearing a time leaves the old number in place.
// The count starts at 0, so whoever hands the sample out must add the first reference. When the
// count falls back to 0, Release wipes the per-use state and then returns or deletes the sample.
CMediaSample::CMediaSample(const char* name, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer, LONG length)
    : m_pName(name), m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(length) {
  if (length < 0 && phr != nullptr) *phr = E_INVALIDARG;
  if (length < 0) m_cbBuffer = 0;
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMediaSample || riid == IID_IUnknown) return GetInterface(static_cast<IMediaSample*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CMediaSample::Release() {
  LONG count = --m_cRef;
  if (count == 0) {
    // The reset must come before ReleaseBuffer: once back with the allocator, the sample may be
    // handed to another user, whose settings a later reset would wipe.
    ResetForReuse();
    if (m_pAllocator != nullptr) {
      m_pAllocator->ReleaseBuffer(this);
    } else {
      delete this;
    }
  }
  // Uses the local count, since the sample may by now be deleted or in use elsewhere.
  return static_cast<ULONG>(count);
}

void CMediaSample::ResetForReuse() {
  // Zeroing the flags is what invalidates the stream and media times. The buffer pointer and size
  // stay, as they belong to the sample across uses.
  m_dwFlags = 0;
  m_lActual = 0;
  DeleteMediaType(m_pMediaType);
  // Nulled so that the next reset or the destructor does not free the same type twice.
  m_pMediaType = nullptr;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = m_pBuffer;
  return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
  if (!(m_dwFlags & kTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = m_Start;
  // Without a stop time the end is made up as one unit after the start: a start of 1000 gives 1000
  // and 1001 with VFW_S_NO_STOP_TIME, which is a success code, so callers who need a real end must
  // look for it.
  if (m_dwFlags & kStopValid) {
    *pTimeEnd = m_End;
    return S_OK;
  }
  *pTimeEnd = m_Start + 1;
  return VFW_S_NO_STOP_TIME;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (pTimeStart == nullptr) {
    m_dwFlags &= ~(kTimeValid | kStopValid);
    return S_OK;
  }
  m_Start = *pTimeStart;
  m_dwFlags |= kTimeValid;
  if (pTimeEnd != nullptr) {
    m_End = *pTimeEnd;
    m_dwFlags |= kStopValid;
  } else {
    // Drops the stop bit left by an earlier call. After setting 100 to 200 and then only 300,
    // GetTime would otherwise pair 300 with the old end 200.
    m_dwFlags &= ~kStopValid;
  }
  return S_OK;
}

namespace {

HRESULT FlagAnswer(DWORD flags, DWORD flag) { return (flags & flag) ? S_OK : S_FALSE; }

// Changes just the bits in flag, so the sync-point, preroll and discontinuity setters do not
// disturb the time bits in the same word.
void SetFlag(DWORD& flags, DWORD flag, BOOL on) {
  if (on) {
    flags |= flag;
  } else {
    flags &= ~flag;
  }
}

}  // namespace

HRESULT CMediaSample::IsSyncPoint() { return FlagAnswer(m_dwFlags, kSyncPoint); }

HRESULT CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
  SetFlag(m_dwFlags, kSyncPoint, bIsSyncPoint);
  return S_OK;
}

HRESULT CMediaSample::IsPreroll() { return FlagAnswer(m_dwFlags, kPreroll); }

HRESULT CMediaSample::SetPreroll(BOOL bIsPreroll) {
  SetFlag(m_dwFlags, kPreroll, bIsPreroll);
  return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() { return FlagAnswer(m_dwFlags, kDiscontinuity); }

HRESULT CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
  SetFlag(m_dwFlags, kDiscontinuity, bDiscontinuity);
  return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  // The limit is the buffer size, and filling it exactly is allowed: for 4096 bytes, 4096 passes
  // and 4097 is refused. A refused length leaves the old one in place.
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (ppMediaType == nullptr) return E_POINTER;
  // S_FALSE with a null pointer means no type is attached. Otherwise the caller gets a fresh copy
  // to free with DeleteMediaType, and the sample keeps its own.
  if (m_pMediaType == nullptr) {
    *ppMediaType = nullptr;
    return S_FALSE;
  }
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  if (pMediaType == nullptr) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    return S_OK;
  }
  // The copy is made before the old type is freed, so on E_OUTOFMEMORY the sample still has its
  // previous type, and passing in the sample's own type would also work.
  AM_MEDIA_TYPE* copy = CreateMediaType(pMediaType);
  if (copy == nullptr) return E_OUTOFMEMORY;
  DeleteMediaType(m_pMediaType);
  m_pMediaType = copy;
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
  if (!(m_dwFlags & kMediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  *pTimeStart = m_MediaStart;
  *pTimeEnd = m_MediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (pTimeStart == nullptr) {
    m_dwFlags &= ~kMediaTimeValid;
    return S_OK;
  }
  // Unlike SetTime, a start without an end is refused here, because a single bit covers both media
  // times. Nothing has been changed at this point.
  if (pTimeEnd == nullptr) return E_POINTER;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = *pTimeEnd;
  m_dwFlags |= kMediaTimeValid;
  return S_OK;
}

HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  if (length < 0) return E_INVALIDARG;
  if (buffer == nullptr && length != 0) return E_POINTER;
  m_pBuffer = buffer;
  m_cbBuffer = length;
  // The whole new buffer counts as data until SetActualDataLength says otherwise: pointing at 512
  // bytes makes both the size and the actual length 512. The previous buffer is not freed here.
  m_lActual = length;
  return S_OK;
}
