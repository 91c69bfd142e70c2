// CTransARGB32: type checks, buffer negotiation and the per-sample copy of the reader's ARGB32
// transform. See trans_argb32.h for threads and lifetime.
#include "reader/trans_argb32.h"

#include <cstdint>

#include "platform/filters/copy_bands.h"
#include "platform/media/media_guids.h"

CTransARGB32::CTransARGB32(BOOL keepAlpha)
    : CTransformFilter("Transform to ARGB32 Filter", nullptr, CLSID_TransARGB32), m_keepAlpha(keepAlpha) {}

CTransARGB32::~CTransARGB32() = default;

HRESULT CTransARGB32::CheckInputType(const CMediaType* mtIn) {
  if (*mtIn->FormatType() != FORMAT_VideoInfo) return VFW_E_TYPE_NOT_ACCEPTED;
  if (*mtIn->Type() != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  if (*mtIn->Subtype() != MEDIASUBTYPE_RGB32 && *mtIn->Subtype() != MEDIASUBTYPE_ARGB32) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CTransARGB32::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (*mtOut->FormatType() != FORMAT_VideoInfo || *mtOut->Type() != MEDIATYPE_Video ||
      *mtOut->Subtype() != MEDIASUBTYPE_ARGB32) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CTransARGB32::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_pInput->CurrentMediaType();
  pMediaType->SetSubtype(&MEDIASUBTYPE_ARGB32);
  return S_OK;
}

namespace {

// The bytes one frame of the format takes: biSizeImage as the format states it, or, when the
// format leaves it 0 (uncompressed formats may), the padded rows times the height. 0 when the
// frame would not fit in a LONG.
LONG FrameBytes(const BITMAPINFOHEADER& bmi) {
  if (bmi.biSizeImage != 0) {
    return bmi.biSizeImage <= INT32_MAX ? static_cast<LONG>(bmi.biSizeImage) : 0;
  }
  if (bmi.biWidth <= 0) return 0;
  const uint64_t rows = bmi.biHeight < 0 ? -static_cast<int64_t>(bmi.biHeight) : bmi.biHeight;
  const uint64_t bytes = static_cast<uint64_t>(DibWidthBytes(bmi.biWidth, bmi.biBitCount)) * rows;
  return bytes <= INT32_MAX ? static_cast<LONG>(bytes) : 0;
}

}  // namespace

HRESULT CTransARGB32::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (m_pInput == nullptr || !m_pInput->IsConnected()) return E_FAIL;
  const CMediaType& in = m_pInput->CurrentMediaType();
  // The input's type was accepted without looking at its block; reading the header needs one.
  if (in.Format() == nullptr || in.FormatLength() < sizeof(VIDEOINFOHEADER)) return E_FAIL;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(in.Format());
  const LONG frameBytes = FrameBytes(vih->bmiHeader);
  if (frameBytes <= 0) return E_FAIL;

  pProp->cBuffers = 1;
  pProp->cbBuffer = frameBytes;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cBuffers < pProp->cBuffers || actual.cbBuffer < pProp->cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CTransARGB32::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  pIn->GetPointer(&src);
  pOut->GetPointer(&dst);

  // A sample longer than the output buffer (a format that understated its frame) is clipped
  // to the buffer rather than written past it.
  LONG len = pIn->GetActualDataLength();
  const LONG room = pOut->GetSize();
  if (len > room) len = room;
  if (len < 0 || src == nullptr || dst == nullptr) len = 0;

  if (len > 0) {
    // A frame is copied in bands by the streaming thread and its copy helpers.
    if (m_keepAlpha) {
      CopyBlockInBands(CopyBands::OfThisThread(), dst, src, static_cast<size_t>(len));
    } else {
      // The copy and the pass that makes every copied word opaque, fused into one pass.
      CopyOpaqueInBands(CopyBands::OfThisThread(), dst, src, static_cast<size_t>(len), static_cast<size_t>(room));
    }
  }
  pOut->SetActualDataLength(len);
  pOut->SetSyncPoint(TRUE);
  return S_OK;
}
