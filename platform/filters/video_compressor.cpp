// CVideoCompressor: type checks, encoder lifetime, and the receive, drain and stop paths.
#include "platform/filters/video_compressor.h"

#include <cstring>
#include <new>

#include "platform/filters/encoder_errors.h"
#include "platform/media/media_guids.h"

HRESULT CVideoCompressor::CreateInstance(const ffmpeg::CodecSpec& spec, REFCLSID clsid, IUnknown* pUnkOuter,
                                         REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  auto* compressor = new (std::nothrow) CVideoCompressor(spec, clsid);
  if (!compressor) return E_OUTOFMEMORY;
  compressor->NonDelegatingAddRef();
  const HRESULT hr = compressor->NonDelegatingQueryInterface(riid, ppv);
  compressor->NonDelegatingRelease();  // deletes it when the query failed
  return hr;
}

CVideoCompressor::CVideoCompressor(const ffmpeg::CodecSpec& spec, REFCLSID clsid)
    : CTransformFilter(spec.friendly_name, nullptr, clsid), m_spec(spec) {}

CVideoCompressor::~CVideoCompressor() = default;

HRESULT CVideoCompressor::CheckInputType(const CMediaType* mtIn) {
  if (!mtIn) return E_POINTER;
  UncompressedFormat format;
  const HRESULT hr = ReadUncompressedType(*mtIn, &format);
  if (hr != S_OK) return hr;
  if (m_spec.even_size && (format.width % 2 != 0 || format.height % 2 != 0)) return VFW_E_UNSUPPORTED_VIDEO;
  return S_OK;
}

HRESULT CVideoCompressor::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (!mtIn || !mtOut) return E_POINTER;
  UncompressedFormat format;
  if (ReadUncompressedType(*mtIn, &format) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  CMediaType offered;
  if (GetMediaType(0, &offered) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // The input's own parameters must give the type the encoder was opened for.
  if (format.width != m_input.width || format.height != m_input.height || format.alpha != m_input.alpha ||
      format.avgTimePerFrame != m_input.avgTimePerFrame)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return offered == *mtOut ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoCompressor::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0 || !m_pEncoder) return VFW_S_NO_MORE_ITEMS;
  return MakeCompressedType(*m_pEncoder, m_input, pMediaType);
}

HRESULT CVideoCompressor::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (!pAlloc || !pProp) return E_POINTER;
  if (!m_pEncoder) return E_UNEXPECTED;
  // The bound is generous (random noise, the worst input found, makes packets of at most 1.6
  // frames, HuffYUV with alpha) and costs address space rather than memory: the buffer's pages
  // become resident only as far as packets fill them.
  const LONG size = static_cast<LONG>(m_pEncoder->max_packet_size());
  if (pProp->cBuffers < 1) pProp->cBuffers = 1;
  if (pProp->cbBuffer < size) pProp->cbBuffer = size;
  if (pProp->cbAlign < 1) pProp->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  return actual.cBuffers >= 1 && actual.cbBuffer >= size ? S_OK : E_FAIL;
}

HRESULT CVideoCompressor::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

HRESULT CVideoCompressor::OpenEncoder() {
  m_pEncoder.reset();
  ffmpeg::EncoderConfig config;
  config.width = m_input.width;
  config.height = m_input.height;
  config.frame_duration = m_input.avgTimePerFrame;
  config.alpha = m_input.alpha;
  config.bottom_up = m_input.bottomUp;
  const ffmpeg::EncoderStatus status = ffmpeg::VideoEncoder::Open(m_spec, config, &m_pEncoder);
  m_bEncoderUsed = false;
  return HresultFromEncoderStatus(status);
}

HRESULT CVideoCompressor::CompleteConnect(PIN_DIRECTION dir, IPin*) {
  if (dir != PINDIR_INPUT) return S_OK;
  const HRESULT hr = ReadUncompressedType(m_pInput->CurrentMediaType(), &m_input);
  if (FAILED(hr)) return hr;
  return OpenEncoder();
}

HRESULT CVideoCompressor::BreakConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) m_pEncoder.reset();
  return S_OK;
}

HRESULT CVideoCompressor::StartStreaming() {
  m_bDrained = false;
  m_bEndOfStream = false;
  m_bDiscontinuity = true;
  m_hrStream = S_OK;
  m_lastIndex = -1;
  if (m_pEncoder && !m_bEncoderUsed) return S_OK;
  return OpenEncoder();
}

int64_t CVideoCompressor::FrameIndexOf(IMediaSample* pSample) {
  int64_t index = m_lastIndex + 1;
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(pSample->GetTime(&start, &stop)) && start >= 0) {
    const REFERENCE_TIME length = m_input.avgTimePerFrame;
    const int64_t timed = (start + length / 2) / length;
    if (timed > m_lastIndex) index = timed;
  }
  m_lastIndex = index;
  return index;
}

HRESULT CVideoCompressor::Fail(HRESULT hr) {
  if (SUCCEEDED(m_hrStream)) m_hrStream = hr;
  return m_hrStream;
}

HRESULT CVideoCompressor::Receive(IMediaSample* pSample) {
  if (m_pOutput == nullptr || !m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (FAILED(m_hrStream)) return m_hrStream;
  if (m_bEndOfStream || m_bDrained) return VFW_E_SAMPLE_REJECTED_EOS;
  if (!m_pEncoder) return E_UNEXPECTED;
  BYTE* data = nullptr;
  const LONG length = pSample->GetActualDataLength();
  if (FAILED(pSample->GetPointer(&data)) || !data || length < 0 ||
      static_cast<size_t>(length) < m_pEncoder->frame_size())
    return VFW_E_BUFFER_UNDERFLOW;
  const ffmpeg::EncoderStatus status =
      m_pEncoder->SendFrame(data, static_cast<size_t>(length), FrameIndexOf(pSample));
  m_bEncoderUsed = true;
  if (status != ffmpeg::EncoderStatus::kOk) {
    const HRESULT hr = Fail(HresultFromEncoderStatus(status));
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  return DeliverPackets();
}

HRESULT CVideoCompressor::DeliverPackets() {
  for (;;) {
    ffmpeg::EncodedPacket packet;
    const ffmpeg::EncoderStatus status = m_pEncoder->ReceivePacket(&packet);
    if (status == ffmpeg::EncoderStatus::kAgain || status == ffmpeg::EncoderStatus::kEndOfStream) return S_OK;
    if (status != ffmpeg::EncoderStatus::kOk) {
      const HRESULT hr = Fail(HresultFromEncoderStatus(status));
      NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
    const HRESULT hr = DeliverPacket(packet);
    // Downstream reports its own failures to the graph; here it only ends the stream.
    if (FAILED(hr)) return Fail(hr);
    if (hr != S_OK) return hr;
  }
}

HRESULT CVideoCompressor::DeliverPacket(const ffmpeg::EncodedPacket& packet) {
  REFERENCE_TIME start = packet.frame_index * m_input.avgTimePerFrame;
  REFERENCE_TIME stop = start + m_input.avgTimePerFrame;
  IMediaSample* out = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, &start, &stop, packet.key ? 0 : AM_GBF_NOTASYNCPOINT);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  const LONG size = out->GetSize();
  if (FAILED(out->GetPointer(&data)) || !data || size < 0 || static_cast<size_t>(size) < packet.size) {
    out->Release();
    return VFW_E_BUFFER_OVERFLOW;
  }
  if (packet.size > 0) std::memcpy(data, packet.data, packet.size);
  out->SetActualDataLength(static_cast<LONG>(packet.size));
  out->SetTime(&start, &stop);
  out->SetMediaTime(nullptr, nullptr);
  out->SetSyncPoint(packet.key ? TRUE : FALSE);
  out->SetDiscontinuity(m_bDiscontinuity ? TRUE : FALSE);
  out->SetPreroll(FALSE);
  m_bDiscontinuity = false;
  hr = m_pOutput->Deliver(out);
  out->Release();
  return hr;
}

HRESULT CVideoCompressor::Drain() {
  if (m_bDrained || !m_pEncoder) return m_hrStream;
  m_bDrained = true;
  if (FAILED(m_hrStream)) return m_hrStream;
  m_bEncoderUsed = true;
  const ffmpeg::EncoderStatus status = m_pEncoder->SendEndOfStream();
  if (status != ffmpeg::EncoderStatus::kOk) return Fail(HresultFromEncoderStatus(status));
  const HRESULT hr = DeliverPackets();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CVideoCompressor::EndOfStream() {
  if (m_pOutput == nullptr) return VFW_E_NOT_CONNECTED;
  const HRESULT drained = Drain();
  m_bEndOfStream = true;
  const HRESULT downstream = m_pOutput->DeliverEndOfStream();
  return FAILED(drained) ? drained : downstream;
}

HRESULT CVideoCompressor::EndFlush() {
  {
    CAutoLock receive(&m_csReceive);
    if (m_State != State_Stopped && m_pEncoder) {
      const HRESULT hr = OpenEncoder();
      if (FAILED(hr)) Fail(hr);
      m_bDrained = false;
      m_bEndOfStream = false;
      m_bDiscontinuity = true;
      m_lastIndex = -1;
    }
  }
  return CTransformFilter::EndFlush();
}

HRESULT CVideoCompressor::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State != State_Stopped && m_pInput != nullptr && m_pInput->IsConnected() && m_pOutput != nullptr &&
      m_pOutput->IsConnected()) {
    // No new samples; the one in progress ends before the drain starts.
    m_pInput->Inactive();
    CAutoLock receive(&m_csReceive);
    Drain();
    return CTransformFilter::Stop();
  }
  return CTransformFilter::Stop();
}
