// CFileSourceStream: the file source's one output pin ("Output"). Its streaming thread decodes
// frames straight into the samples it delivers; IMediaSeeking on the pin repositions it.
//
// The pin offers one type: MEDIATYPE_Video, MEDIASUBTYPE_RGB32 (ARGB32 when the stream has
// alpha), FORMAT_VideoInfo with a VIDEOINFOHEADER of positive height (rows bottom-up), 32 bits
// per pixel, BI_RGB, biSizeImage 4 * width * height, fixed-size samples.
//
// Positions are frame numbers in presentation order: the next frame to deliver, the stop frame
// (exclusive) and the frame the current segment started at. Seeking works in
// TIME_FORMAT_MEDIA_TIME (a time maps to the frame shown at that time) and TIME_FORMAT_FRAME.
// A seek while the thread streams flushes downstream, stops the thread, moves the positions and
// starts it again (CSourceStream::RestartStream); a seek before frame 0 or at or past the stop
// ends the stream with end of stream and no sample.
//
// Samples: frame n is stamped from its start to its stop time, in 100 ns from the movie's
// first frame, minus the start time of the segment's first frame, so each segment starts at 0;
// every sample is a sync point.
//
// Reading ahead: a caller that reads frame after frame seeks to each one and lets the stream
// end after it (a one-shot grabber downstream refuses the next sample). When the stream ends
// that way right after two consecutive frames, the streaming thread, idle until the next
// seek, takes a sample and decodes the following frame into it; a seek to that frame then
// delivers the prepared sample at once, and a seek anywhere else drops it. So reading in order
// costs one decode per frame, done while the caller is busy with the frame before, and the
// frame is written once, into the sample that goes downstream.
//
// Threads and locks: FillBuffer, OnThreadStartPlay, OnStreamingIdle and GetDeliveryBuffer run
// on the streaming thread; the IMediaSeeking methods on application threads (the graph's,
// under its lock). m_positionLock guards the positions and the time format; it is never held
// while waiting for the streaming thread. The decoder and the read-ahead state (m_pPrepared
// and the frames below it) are used by the streaming thread only, or by nobody while that
// thread does not exist (Inactive drops the prepared sample after the thread has ended); the
// decoder's size, count and times never change after opening and are read from any thread.
//
// Ownership: the pin owns the decoder and the one counted reference on a prepared sample. The
// pin belongs to its CFileSource (AddRef and Release go to the filter).
#pragma once

#include <memory>

#include "platform/base/critical_section.h"
#include "platform/base/source_stream.h"
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"
#include "platform/media/interfaces.h"

class CFileSourceStream : public CSourceStream, public IMediaSeeking {
 public:
  // Enters the pin into filter (its result in *phr) and takes the decoder.
  CFileSourceStream(HRESULT* phr, CSource* filter, std::unique_ptr<ffmpeg::MovieDecoder> decoder);
  ~CFileSourceStream() override;

  DECLARE_IUNKNOWN
  // Adds IMediaSeeking.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The one type described above.
  HRESULT GetMediaType(CMediaType* pmt) override;
  using CSourceStream::GetMediaType;
  // One buffer (or as many as asked) of at least biSizeImage bytes.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;

  // Decodes the next frame into the sample and stamps it. S_FALSE at the stop frame or the end
  // of the movie; VFW_E_INVALID_FILE_FORMAT when the frame cannot be decoded (the stream then
  // ends with an error abort); E_OUTOFMEMORY; VFW_E_BUFFER_OVERFLOW for a sample too small.
  HRESULT FillBuffer(IMediaSample* pSample) override;
  // Sends the new segment (its first frame's start time, the stop time, rate 1).
  HRESULT OnThreadStartPlay() override;
  // Reads ahead as described above.
  void OnStreamingIdle() override;
  // The prepared sample when it holds the next frame to deliver; otherwise (dropping a prepared
  // sample of another frame) one from the allocator.
  HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                            DWORD dwFlags) override;
  // Stops the thread as the base does, then drops a prepared sample.
  HRESULT Inactive() override;

  // IMediaSeeking. Times are in the format last set (TIME_FORMAT_MEDIA_TIME at first); other
  // formats answer E_INVALIDARG (SetTimeFormat) or S_FALSE (IsFormatSupported). Null out-
  // pointers answer E_POINTER. Rates other than 1 are not supported (E_INVALIDARG).
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  // Frames in TIME_FORMAT_FRAME, the first frame's start to the last one's end otherwise.
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  // The next frame to be delivered (its start time in TIME_FORMAT_MEDIA_TIME).
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  // A null format means the current one. Frames outside the movie convert at the nominal frame
  // length past its ends.
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  // Absolute and relative current positions; absolute, relative and incremental stop
  // positions; AM_SEEKING_ReturnTime writes the positions back. Flushes and restarts the
  // stream when the current position is set.
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  const ffmpeg::MovieDecoder& Decoder() const { return *m_pDecoder; }

 private:
  bool UsingFrames() const;  // m_positionLock held
  // Position value <-> frame number in the given format.
  int64_t ToFrame(LONGLONG value, bool frames) const;
  int64_t ToStopFrame(LONGLONG value, bool frames) const;
  LONGLONG FromFrame(int64_t frame, bool frames) const;
  void DropPrepared();

  std::unique_ptr<ffmpeg::MovieDecoder> m_pDecoder;
  CCritSec m_positionLock;
  GUID m_timeFormat;           // guarded by m_positionLock
  int64_t m_nextFrame = 0;     // guarded by m_positionLock
  int64_t m_stopFrame = 0;     // guarded by m_positionLock; exclusive
  int64_t m_segmentFrame = 0;  // guarded by m_positionLock
  // Read-ahead, streaming thread only: the sample decoded ahead and its frame, the sample
  // GetDeliveryBuffer handed out prepared (compared, never dereferenced), and the last two
  // frames FillBuffer delivered (none at first: no frame follows -2, so the first frame
  // delivered, the one a pause shows, never counts as read in order).
  IMediaSample* m_pPrepared = nullptr;
  int64_t m_preparedFrame = -1;
  IMediaSample* m_pHandedPrepared = nullptr;
  int64_t m_lastFilled = -2;
  bool m_filledInOrder = false;
};
