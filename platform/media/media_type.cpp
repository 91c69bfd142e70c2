// CMediaType and the AM_MEDIA_TYPE helpers: deep copies of the format block in task memory
// and counted references on pUnk.
#include "platform/media/media_type.h"

#include <cstring>

#include "platform/com/task_memory.h"

namespace {

// The empty type: no GUIDs, fixed-size samples of size 1, no block, no pUnk.
void SetEmpty(AM_MEDIA_TYPE& type) {
  // Overwrites pbFormat and pUnk without freeing them, so the record must own nothing at this
  // point.
  std::memset(&type, 0, sizeof(type));
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
}

}  // namespace

void FreeMediaType(AM_MEDIA_TYPE& type) {
  CoTaskMemFree(type.pbFormat);
  type.cbFormat = 0;
  type.pbFormat = nullptr;
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    // Clearing the pointers makes a second call harmless: no double free and no extra Release.
    type.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (target == nullptr || source == nullptr) return E_POINTER;
  if (target == source) return S_OK;
  *target = *source;
  // The assignment above copied the source's pointers. Both are cleared before anything can fail,
  // so the target never ends up sharing a block or an uncounted reference with the source.
  target->pbFormat = nullptr;
  target->pUnk = nullptr;
  if (source->cbFormat != 0 && source->pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      target->cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    // A length without a block, or a block without a length, is copied as no block at all.
    target->cbFormat = 0;
  }
  if (source->pUnk != nullptr) {
    target->pUnk = source->pUnk;
    target->pUnk->AddRef();
  }
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  if (source == nullptr) return nullptr;
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr) return nullptr;
  if (FAILED(CopyMediaType(type, source))) {
    // Freeing the bare record is enough, since a failed CopyMediaType leaves no block and no
    // reference in it.
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

// The other constructors delegate here first, because Set frees the current contents and must find
// null pointers rather than uninitialised ones.
CMediaType::CMediaType() : AM_MEDIA_TYPE() { SetEmpty(*this); }

CMediaType::CMediaType(const GUID* type) : CMediaType() {
  if (type != nullptr) majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr) : CMediaType() {
  HRESULT hr = Set(type);
  // Written only on failure, so the caller must initialise *phr to a success code before testing
  // it.
  if (phr != nullptr && FAILED(hr)) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& type) : CMediaType() { Set(type); }

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& type) {
  Set(type);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
  Set(type);
  return *this;
}

// The cast selects the AM_MEDIA_TYPE overload; without it this function would call itself forever.
HRESULT CMediaType::Set(const CMediaType& type) { return Set(static_cast<const AM_MEDIA_TYPE&>(type)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
  if (&type == this) return S_OK;
  // CopyMediaType overwrites without freeing, so the old contents go first. They are therefore
  // lost even when the copy then fails.
  FreeMediaType(*this);
  return CopyMediaType(this, &type);
}

bool CMediaType::operator==(const CMediaType& other) const {
  if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype) return false;
  if (cbFormat != other.cbFormat) return false;
  // The zero-length test comes first so that memcmp is not handed null pointers.
  return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

BOOL CMediaType::IsValid() const { return majortype != GUID_NULL ? TRUE : FALSE; }

void CMediaType::SetType(const GUID* type) { majortype = type ? *type : GUID_NULL; }
void CMediaType::SetSubtype(const GUID* type) { subtype = type ? *type : GUID_NULL; }
void CMediaType::SetFormatType(const GUID* type) { formattype = type ? *type : GUID_NULL; }

ULONG CMediaType::GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

// lSampleSize keeps its old value: after SetSampleSize(4096) and this call the field still holds
// 4096, but GetSampleSize returns 0.
void CMediaType::SetVariableSize() { bFixedSizeSamples = FALSE; }

void CMediaType::SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  if (format == nullptr) return FALSE;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return FALSE;
  // The copy is complete before the old block is freed, so format may point into the current
  // block, and a failed allocation changes nothing.
  std::memcpy(block, format, length);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  // On equal length the old bytes stay in place, so a caller must not expect a cleared block.
  if (cbFormat == length && pbFormat != nullptr) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  if (cbFormat == length && pbFormat != nullptr) return pbFormat;
  // The result goes to a local because a failed realloc leaves the old block allocated; assigning
  // null to pbFormat would leak it. A null pbFormat makes this a plain allocation.
  auto* block = static_cast<BYTE*>(CoTaskMemRealloc(pbFormat, length));
  if (block == nullptr) return nullptr;
  // Needs the old cbFormat, so it must run before the update below. Growing from 40 to 48 bytes
  // clears bytes 40 to 47; shrinking clears nothing.
  if (length > cbFormat) std::memset(block + cbFormat, 0, length - cbFormat);
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::InitMediaType() {
  // Must precede SetEmpty, which would otherwise wipe the only pointers to the block and pUnk.
  FreeMediaType(*this);
  SetEmpty(*this);
}

BOOL CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL ? TRUE : FALSE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* partial) const {
  if (partial == nullptr) return TRUE;
  if (partial->majortype != GUID_NULL && partial->majortype != majortype) return FALSE;
  if (partial->subtype != GUID_NULL && partial->subtype != subtype) return FALSE;
  if (partial->formattype != GUID_NULL) {
    if (partial->formattype != formattype) return FALSE;
    // Reached only when partial names a format type; with a null one, its block is ignored. A
    // format type without a block matches any block of that format.
    if (partial->cbFormat != 0) {
      if (partial->cbFormat != cbFormat) return FALSE;
      // The lengths are known to be equal and non-zero here, so one length serves both blocks.
      if (std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return FALSE;
    }
  }
  return TRUE;
}
