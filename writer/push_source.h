// CMySource and CPushPin: the writer's push source. The filter has one output pin, "Output",
// which offers uncompressed 32-bit top-down video of a fixed width, height and frame duration
// and takes its pictures from a producer (the Java thread in nativePutPixels), one frame at a
// time, through a handoff of a pixel pointer and two auto-reset events:
//
//   producer                                   streaming thread (FillBuffer)
//   m_pPixels = frame; set m_hPixelsReady  ->  wakes on m_hPixelsReady, copies the frame into
//   waits for m_hPixelsDone (or for the    <-  the sample, stamps it, sets m_hPixelsDone; the
//   loop to end, see PostFrame)                base delivers the sample downstream
//   m_pPixels = null; set m_hPixelsReady   ->  FillBuffer answers S_FALSE: end of stream
//
// Threads: the producer calls PostFrame, PostEndOfStream and WaitForStreamEnd; FillBuffer runs
// on the pin's streaming thread (owned by CSourceStream) with no lock held; GetMediaType,
// CheckMediaType and DecideBufferSize run on the connecting thread under the filter's state
// lock, which is re-entrant. The handoff takes no lock: the producer writes m_pPixels only
// before it sets m_hPixelsReady (or after the loop has ended), and FillBuffer reads it only
// after its wait on that event returns and is done with the pixels before it sets
// m_hPixelsDone, so the events order every access. One producer at a time.
//
// Stop: the base looks at a stop only between samples, so a Stop while FillBuffer waits for a
// frame blocks until a frame or end of stream is posted; post end of stream before stopping.
//
// Lifetime: CMySource is made with new at a reference count of 0 and belongs to the references
// taken on it (the graph's, the connected pins'). The base's destructor deletes the pin; the
// pin's destructor closes its two events.
#pragma once

#include "platform/base/source_filter.h"
#include "platform/base/source_stream.h"

// {E3FFC0B1-0130-4011-B309-6E98ECB02B28}, reported by IPersist::GetClassID. The class is not
// registered for creation; the writer makes it with new.
inline constexpr CLSID CLSID_PushSource = {0xE3FFC0B1, 0x0130, 0x4011,
                                           {0xB3, 0x09, 0x6E, 0x98, 0xEC, 0xB0, 0x2B, 0x28}};

// What PostFrame answers when no sample loop runs to take the frame (the graph is stopped or
// was never run, end of stream has been taken, or downstream refused a sample without
// failing), and the stream recorded no failure of its own.
inline constexpr HRESULT kStreamNotRunning = VFW_E_NOT_RUNNING;

class CPushPin;

class CMySource : public CSource {
 public:
  // Builds the filter and its pin with the pin's four values. *phr (required) keeps what it
  // held unless something fails: E_OUTOFMEMORY when the pin cannot be allocated (Pin() is then
  // null), or the pin's own failure (see CPushPin).
  CMySource(HRESULT* phr, int width, int height, REFERENCE_TIME avgTimePerFrame, BOOL alpha);
  ~CMySource() override;

  // The filter's one pin, borrowed (the filter owns it); null only when it could not be made.
  CPushPin* Pin() const { return m_pPin; }

 private:
  CPushPin* m_pPin;
};

class CPushPin : public CSourceStream {
 public:
  // Enters the pin into pFilter's pin list as "Output" and creates the two events. *phr
  // (required) becomes E_INVALIDARG for a width or height <= 0 or a frame duration <= 0,
  // HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW) when 4 x width x height does not fit a
  // LONG, E_OUTOFMEMORY when an event cannot be made, or the base's failure to enter the pin.
  CPushPin(HRESULT* phr, CSource* pFilter, int width, int height, REFERENCE_TIME avgTimePerFrame, BOOL alpha);
  ~CPushPin() override;

  // Producer side, on one thread at a time.
  //
  // Posts a frame of width x height pixels (0xAARRGGBB words, top row first; borrowed until
  // this returns) and waits until the streaming thread has copied it, or until no sample loop
  // runs. S_OK: the frame was taken. Otherwise the post is taken back (nothing refers to the
  // pixels any more) and the answer is the failure that ended the loop (a refused delivery,
  // a failed end of stream) or, when there was none, kStreamNotRunning. The loop can only be
  // restarted by a state change of the filter, which must not overlap this call.
  HRESULT PostFrame(const DWORD* pixels);
  // Posts end of stream (m_pPixels null, then m_hPixelsReady) and returns at once.
  void PostEndOfStream();
  // Waits until no sample loop runs (at once when none does) and answers the failure that
  // ended the last one, or S_OK.
  HRESULT WaitForStreamEnd();
  // The frame size given at construction.
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Streaming thread. Waits for a post; end of stream gives S_FALSE. A frame is copied into
  // the sample (alpha forced to 0xFF unless m_alpha), at most as many bytes as the buffer
  // holds, and the sample is stamped from m_frameNumber x m_avgTimePerFrame to the next
  // multiple, its length set to the whole buffer and marked a sync point. E_POINTER for a null
  // sample, before any wait. A sample carrying a media type makes it the pin's current type.
  HRESULT FillBuffer(IMediaSample* pSample) override;
  // Under the state lock: the one type, a whole 1128-byte VIDEOINFO (see push_source.cpp).
  // E_POINTER for null, E_OUTOFMEMORY when the format block cannot be allocated.
  HRESULT GetMediaType(CMediaType* pMediaType) override;
  using CSourceStream::GetMediaType;
  // Under the state lock: S_OK only for exactly the offered type (major type, subtype, format
  // type and every byte of the format block); E_FAIL otherwise, E_POINTER for null.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // Under the state lock: one buffer of at least biSizeImage bytes (a larger request stands);
  // alignment and prefix as asked. SetProperties' failure is passed up; E_FAIL when it grants
  // less than asked.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  // The pin takes no quality messages: E_FAIL.
  HRESULT Notify(IBaseFilter* pSelf, Quality q) override;

 private:
  // Fixed after construction.
  int m_width;
  int m_height;  // positive; the media type states it negated (top-down)
  REFERENCE_TIME m_avgTimePerFrame;
  BOOL m_alpha;  // nonzero: ARGB32, copied unchanged; zero: RGB32, alpha forced to 0xFF
  // Streaming thread only: frames filled so far, the index of the next one; never reset.
  int m_frameNumber;
  HANDLE m_hPixelsReady;  // auto-reset; set by the producer once m_pPixels is posted
  HANDLE m_hPixelsDone;   // auto-reset; set by FillBuffer once it has copied the frame
  // The posted frame, or null for end of stream; ordered by the events (see above).
  const DWORD* m_pPixels;
};
