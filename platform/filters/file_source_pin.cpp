// The file source's output pin: type, buffers, streaming of decoded frames, and seeking.
#include "platform/filters/file_source_pin.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/base/stage_times.h"
#include "platform/filters/decoder_errors.h"
#include "platform/media/media_guids.h"

namespace {

// Delivers a movie's frames downstream and answers seeks on them. Seeking methods turn media times
// into frame numbers on the way in and back on the way out, so the streaming side counts in frames
// and asks the frame index for times only when it stamps. For each sample GetDeliveryBuffer picks
// the buffer, FillBuffer decodes into it unless that was done ahead, and the next position moves
// on by one. A seek stores a new position and segment start while the stream is being restarted,
// and OnThreadStartPlay then announces the segment from them.
constexpr WCHAR kPinName[] = u"Output";

constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

bool Supported(const GUID& format) { return format == TIME_FORMAT_MEDIA_TIME || format == TIME_FORMAT_FRAME; }

}  // namespace

// The decoder must not be null. Members are initialised in declaration order, so m_pDecoder is
// already filled when m_stopFrame reads the frame count from it; until a seek sets another stop,
// the movie plays to its end.
CFileSourceStream::CFileSourceStream(HRESULT* phr, CSource* filter, std::unique_ptr<ffmpeg::MovieDecoder> decoder)
    : CSourceStream("file source output", phr, filter, kPinName),
      m_pDecoder(std::move(decoder)),
      m_timeFormat(TIME_FORMAT_MEDIA_TIME),
      m_stopFrame(m_pDecoder->frame_count()) {}

CFileSourceStream::~CFileSourceStream() { DropPrepared(); }

HRESULT CFileSourceStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFileSourceStream::GetMediaType(CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  const ffmpeg::MovieDecoder& d = *m_pDecoder;
  const DWORD size = static_cast<DWORD>(d.frame_size());
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(d.has_alpha() ? &MEDIASUBTYPE_ARGB32 : &MEDIASUBTYPE_RGB32);
  pmt->SetFormatType(&FORMAT_VideoInfo);
  pmt->SetTemporalCompression(FALSE);
  pmt->SetSampleSize(size);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  std::memset(vih, 0, sizeof(*vih));
  vih->rcSource = RECT{0, 0, d.width(), d.height()};
  vih->rcTarget = vih->rcSource;
  vih->AvgTimePerFrame = d.average_frame_time();
  if (vih->AvgTimePerFrame > 0) {
    // Frame bits times frames per second. 640x480 at 400,000 units a frame is 1,228,800 bytes, or
    // 245,760,000 bits per second. 3840x2160 at the same rate passes what a DWORD holds, and
    // converting such a double would be undefined, hence the cap.
    const double bits_per_second = 8.0 * size * 1e7 / static_cast<double>(vih->AvgTimePerFrame);
    vih->dwBitRate = static_cast<DWORD>(std::min(bits_per_second, double{std::numeric_limits<DWORD>::max()}));
  }
  BITMAPINFOHEADER& bmi = vih->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = d.width();
  bmi.biHeight = d.height();  // positive: bottom-up rows
  bmi.biPlanes = 1;
  bmi.biBitCount = 32;
  bmi.biCompression = BI_RGB;
  bmi.biSizeImage = size;
  return S_OK;
}

HRESULT CFileSourceStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (!pAlloc || !pProp) return E_POINTER;
  const LONG size = static_cast<LONG>(m_pDecoder->frame_size());
  // The values passed in are raised where too small and never lowered, so a larger request from
  // downstream stands.
  pProp->cBuffers = std::max<LONG>(pProp->cBuffers, 1);
  pProp->cbBuffer = std::max(pProp->cbBuffer, size);
  pProp->cbAlign = std::max<LONG>(pProp->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may settle on other figures than those asked for, so success alone is not
  // enough: the actual buffers must hold a whole frame.
  return actual.cBuffers >= 1 && actual.cbBuffer >= size ? S_OK : E_FAIL;
}

HRESULT CFileSourceStream::OnThreadStartPlay() {
  int64_t segment = 0, stop = 0;
  {
    CAutoLock lock(&m_positionLock);
    segment = m_segmentFrame;
    stop = m_stopFrame;
  }
  const ffmpeg::FrameIndex& index = m_pDecoder->index();
  // A segment that starts outside the movie has no entry in the index and is announced from 0;
  // FillBuffer uses the same fallback for its base.
  const REFERENCE_TIME start = segment >= 0 && segment < index.FrameCount() ? index.FrameStartTime(segment) : 0;
  // The stop frame is exclusive, so the segment ends where the frame before it ends: a stop of 100
  // gives the end of frame 99. A stop past the movie is cut to the last frame.
  const REFERENCE_TIME end = stop > 0 ? index.FrameStopTime(std::min(stop, index.FrameCount()) - 1) : 0;
  DeliverNewSegment(start, end, 1.0);
  return S_OK;
}

HRESULT CFileSourceStream::FillBuffer(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  int64_t n = 0, stop = 0, segment = 0;
  {
    CAutoLock lock(&m_positionLock);
    n = m_nextFrame;
    stop = std::min(m_stopFrame, m_pDecoder->frame_count());
    segment = m_segmentFrame;
  }
  if (n < 0 || n >= stop) return S_FALSE;

  BYTE* data = nullptr;
  HRESULT hr = pSample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const LONG capacity = pSample->GetSize();
  const size_t size = m_pDecoder->frame_size();
  if (!data || capacity < 0 || static_cast<size_t>(capacity) < size) return VFW_E_BUFFER_OVERFLOW;

  // A sample prepared ahead already holds frame n (GetDeliveryBuffer hands it out only then).
  const bool prepared = pSample == m_pHandedPrepared;
  m_pHandedPrepared = nullptr;
  if (!prepared) {
    const stage_times::StageTimer timer(stage_times::Stage::kDecode);
    const ffmpeg::DecoderStatus status = m_pDecoder->DecodeFrame(n, data, static_cast<size_t>(capacity));
    if (status != ffmpeg::DecoderStatus::kOk) return HresultFromDecoderStatus(status);
  }
  m_filledInOrder = n == m_lastFilled + 1;
  m_lastFilled = n;

  const ffmpeg::FrameIndex& index = m_pDecoder->index();
  const REFERENCE_TIME base = segment >= 0 && segment < index.FrameCount() ? index.FrameStartTime(segment) : 0;
  REFERENCE_TIME start = index.FrameStartTime(n) - base;
  REFERENCE_TIME end = index.FrameStopTime(n) - base;
  pSample->SetTime(&start, &end);
  LONGLONG media_start = n, media_end = n + 1;
  pSample->SetMediaTime(&media_start, &media_end);
  pSample->SetSyncPoint(TRUE);
  pSample->SetDiscontinuity(n == segment ? TRUE : FALSE);
  pSample->SetActualDataLength(static_cast<LONG>(size));

  CAutoLock lock(&m_positionLock);
  if (m_nextFrame == n) m_nextFrame = n + 1;
  return S_OK;
}

void CFileSourceStream::OnStreamingIdle() {
  // Only a caller reading in order gets the next frame decoded ahead: after a jump the next
  // request is as likely to be another jump, and decoding ahead would only delay it.
  if (m_pPrepared || !m_filledInOrder) return;
  int64_t next = 0, stop = 0;
  {
    CAutoLock lock(&m_positionLock);
    next = m_nextFrame;
    stop = std::min(m_stopFrame, m_pDecoder->frame_count());
  }
  if (next != m_lastFilled + 1 || next >= stop) return;
  // A sample only if one is free: downstream may still hold them all.
  IMediaSample* sample = nullptr;
  if (CSourceStream::GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK || !sample) return;
  BYTE* data = nullptr;
  const LONG capacity = sample->GetSize();
  const stage_times::StageTimer timer(stage_times::Stage::kDecodeAhead);
  if (SUCCEEDED(sample->GetPointer(&data)) && data && capacity > 0 &&
      m_pDecoder->DecodeFrame(next, data, static_cast<size_t>(capacity)) == ffmpeg::DecoderStatus::kOk) {
    m_pPrepared = sample;
    m_preparedFrame = next;
    return;
  }
  // The seek to it will decode the frame again, and report what went wrong.
  sample->Release();
}

HRESULT CFileSourceStream::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                             REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (ppSample && m_pPrepared) {
    int64_t next = 0;
    {
      CAutoLock lock(&m_positionLock);
      next = m_nextFrame;
    }
    if (next == m_preparedFrame) {
      *ppSample = m_pPrepared;
      // Lets FillBuffer recognise the sample by its address and skip the decode. The reference
      // passes to the caller, so m_pPrepared is cleared without a Release.
      m_pHandedPrepared = m_pPrepared;
      m_pPrepared = nullptr;
      return S_OK;
    }
    // Released before the allocator is asked: with a pool of one buffer, a blocking request would
    // otherwise wait for the very sample held here.
    DropPrepared();
  }
  return CSourceStream::GetDeliveryBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CFileSourceStream::Inactive() {
  const HRESULT hr = CSourceStream::Inactive();
  DropPrepared();  // the streaming thread has ended
  return hr;
}

void CFileSourceStream::DropPrepared() {
  if (m_pPrepared) m_pPrepared->Release();
  m_pPrepared = nullptr;
  m_preparedFrame = -1;
}

bool CFileSourceStream::UsingFrames() const { return m_timeFormat == TIME_FORMAT_FRAME; }

int64_t CFileSourceStream::ToFrame(LONGLONG value, bool frames) const {
  if (frames) return value;
  return m_pDecoder->index().FrameAtTime(value);
}

// Gives the exclusive stop for a time, so a frame that has begun before that time is still
// included. With 400,000 units a frame, 800,000 looks up 799,999, finds frame 1 and gives 2;
// 800,001 gives 3. A time of 0 or less leaves nothing to play.
int64_t CFileSourceStream::ToStopFrame(LONGLONG value, bool frames) const {
  if (frames) return value;
  if (value <= 0) return 0;
  return m_pDecoder->index().FrameAtTime(value - 1) + 1;
}

// Frames outside the movie are placed at the average frame length beyond its ends. With 250 frames
// of 400,000 units, frame 252 gives 100,800,000 and frame -2 gives -800,000. Frame 250, the stop
// when playing to the end, gives exactly the duration.
LONGLONG CFileSourceStream::FromFrame(int64_t frame, bool frames) const {
  if (frames) return frame;
  const ffmpeg::FrameIndex& index = m_pDecoder->index();
  const int64_t count = index.FrameCount();
  const int64_t length = m_pDecoder->average_frame_time();
  if (frame < 0) return frame * length;
  if (frame >= count) return index.Duration() + (frame - count) * length;
  return index.FrameStartTime(frame);
}

HRESULT CFileSourceStream::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  *pCapabilities = kCapabilities;
  return S_OK;
}

// Narrows the caller's mask to what is supported: S_OK if nothing was taken away, which includes
// an empty mask, S_FALSE if some bits remain, E_FAIL if none do.
HRESULT CFileSourceStream::CheckCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  const DWORD requested = *pCapabilities;
  *pCapabilities = requested & kCapabilities;
  if (*pCapabilities == requested) return S_OK;
  return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT CFileSourceStream::IsFormatSupported(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  return Supported(*pFormat) ? S_OK : S_FALSE;
}

HRESULT CFileSourceStream::QueryPreferredFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CFileSourceStream::GetTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  CAutoLock lock(&m_positionLock);
  *pFormat = m_timeFormat;
  return S_OK;
}

HRESULT CFileSourceStream::IsUsingTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  CAutoLock lock(&m_positionLock);
  return *pFormat == m_timeFormat ? S_OK : S_FALSE;
}

HRESULT CFileSourceStream::SetTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  if (!Supported(*pFormat)) return E_INVALIDARG;
  CAutoLock lock(&m_positionLock);
  m_timeFormat = *pFormat;
  return S_OK;
}

HRESULT CFileSourceStream::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  CAutoLock lock(&m_positionLock);
  *pDuration = UsingFrames() ? m_pDecoder->frame_count() : m_pDecoder->duration();
  return S_OK;
}

HRESULT CFileSourceStream::GetStopPosition(LONGLONG* pStop) {
  if (!pStop) return E_POINTER;
  CAutoLock lock(&m_positionLock);
  *pStop = FromFrame(m_stopFrame, UsingFrames());
  return S_OK;
}

HRESULT CFileSourceStream::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  CAutoLock lock(&m_positionLock);
  *pCurrent = FromFrame(m_nextFrame, UsingFrames());
  return S_OK;
}

HRESULT CFileSourceStream::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  GUID target, source;
  {
    // Both formats are settled under one lock, so two null formats cannot see different settings;
    // the arithmetic after it needs only the decoder's fixed data.
    CAutoLock lock(&m_positionLock);
    target = pTargetFormat ? *pTargetFormat : m_timeFormat;
    source = pSourceFormat ? *pSourceFormat : m_timeFormat;
  }
  if (!Supported(target) || !Supported(source)) return E_INVALIDARG;
  // An equal format returns the value untouched, without rounding it to the start of a frame.
  if (target == source) {
    *pTarget = Source;
    return S_OK;
  }
  if (target == TIME_FORMAT_MEDIA_TIME) {
    *pTarget = FromFrame(Source, false);
    return S_OK;
  }
  // Media time to frames: the frame shown at that time, extended by the nominal frame length
  // outside the movie.
  const ffmpeg::FrameIndex& index = m_pDecoder->index();
  // At least 1, because it divides below and the average may be 0.
  const int64_t length = std::max<int64_t>(m_pDecoder->average_frame_time(), 1);
  // Times before the movie round down, away from zero: with 400,000 units a frame, -1 and -400,000
  // both give frame -1, and -400,001 gives -2. Past the end whole lengths are counted, so the
  // duration itself gives the frame count, and one length later gives one more.
  if (Source < 0) {
    *pTarget = -((-Source + length - 1) / length);
  } else if (Source >= index.Duration()) {
    *pTarget = index.FrameCount() + (Source - index.Duration()) / length;
  } else {
    *pTarget = index.FrameAtTime(Source);
  }
  return S_OK;
}

HRESULT CFileSourceStream::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  const DWORD current_mode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stop_mode = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  // Arguments are checked before any position changes. A null pointer is accepted where its mode
  // asks for no positioning.
  if (current_mode != AM_SEEKING_NoPositioning && !pCurrent) return E_POINTER;
  if (stop_mode != AM_SEEKING_NoPositioning && !pStop) return E_POINTER;
  if (current_mode == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;

  bool frames = false;
  int64_t next = 0;
  {
    CAutoLock lock(&m_positionLock);
    frames = UsingFrames();
    next = m_nextFrame;
    if (current_mode == AM_SEEKING_AbsolutePositioning) {
      next = ToFrame(*pCurrent, frames);
    } else if (current_mode == AM_SEEKING_RelativePositioning) {
      // The offset is added in the caller's unit and then mapped to a frame. From frame 10 at
      // 4,000,000, an offset of 1,000,000 reaches 5,000,000, which falls in frame 12 when frames
      // last 400,000.
      next = ToFrame(FromFrame(m_nextFrame, frames) + *pCurrent, frames);
    }
    if (stop_mode == AM_SEEKING_AbsolutePositioning) {
      // The stop is stored at once, ahead of any restart, so the restarted thread announces its
      // segment with the new stop. If only the stop is set, nothing is flushed and FillBuffer
      // reads it at its next frame.
      m_stopFrame = ToStopFrame(*pStop, frames);
    } else if (stop_mode == AM_SEEKING_RelativePositioning) {
      m_stopFrame = ToStopFrame(FromFrame(m_stopFrame, frames) + *pStop, frames);
    } else if (stop_mode == AM_SEEKING_IncrementalPositioning) {
      // Counts from the new current position, not the old one: next at frame 50 and a length of
      // 1,000,000 gives 21,000,000, so the stop becomes 53 and frames 50 to 52 play.
      m_stopFrame = ToStopFrame(FromFrame(next, frames) + *pStop, frames);
    }
  }

  HRESULT hr = S_OK;
  if (current_mode != AM_SEEKING_NoPositioning) {
    // The lock was released above because the streaming thread takes it in FillBuffer; waiting for
    // that thread with the lock held could deadlock. The callback takes it again just to store the
    // positions.
    hr = RestartStream([this, next] {
      CAutoLock lock(&m_positionLock);
      m_nextFrame = next;
      // Makes the target the zero point of the new sample times and the frame that FillBuffer
      // marks as a discontinuity.
      m_segmentFrame = next;
      return S_OK;
    });
    if (FAILED(hr)) return hr;
  }

  CAutoLock lock(&m_positionLock);
  // Reports the seek's own target, since the restarted thread may already have moved m_nextFrame
  // on. The time comes back as the start of the frame: a request for 5,000,000 returns 4,800,000
  // with frames of 400,000. The unit is the one read at the start of the call, even if the format
  // has changed since.
  if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = FromFrame(next, frames);
  if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = FromFrame(m_stopFrame, frames);
  return S_OK;
}

HRESULT CFileSourceStream::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  // One lock covers both values, so they belong to the same moment. Either pointer may be null.
  CAutoLock lock(&m_positionLock);
  if (pCurrent) *pCurrent = FromFrame(m_nextFrame, UsingFrames());
  if (pStop) *pStop = FromFrame(m_stopFrame, UsingFrames());
  return S_OK;
}

HRESULT CFileSourceStream::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  CAutoLock lock(&m_positionLock);
  // The whole movie counts as available, whatever the current position and stop.
  if (pEarliest) *pEarliest = 0;
  if (pLatest) *pLatest = UsingFrames() ? m_pDecoder->frame_count() : m_pDecoder->duration();
  return S_OK;
}

// Sample times are not scaled anywhere in the pin, so normal speed is the one rate accepted.
HRESULT CFileSourceStream::SetRate(double dRate) { return dRate == 1.0 ? S_OK : E_INVALIDARG; }

HRESULT CFileSourceStream::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  *pdRate = 1.0;
  return S_OK;
}

HRESULT CFileSourceStream::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}
