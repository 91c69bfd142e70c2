// CAviMux (CLSID_AviDest): the AVI multiplexer. One video input pin ("Input 01") takes
// uncompressed 32-bit frames or compressed frames (avi_mux_format.h); one output pin ("AVI
// Out") gives the file's bytes to a file writer as a byte stream (MEDIATYPE_Stream,
// MEDIASUBTYPE_Avi): each sample a run of bytes whose start time is their offset in the file.
// The file is made by ffmpeg::AviWriter, which delivers through the output pin synchronously,
// on the thread that called the multiplexer.
//
// One stream, from Pause out of stopped to the next Stop:
//   - the file's header is written when first needed: the first frame, end of stream, or a
//     Stop that finishes the file;
//   - Receive (upstream streaming thread) writes one frame per sample: of an uncompressed
//     frame the first biSizeImage bytes (a longer sample's tail is ignored, a shorter one is
//     refused with VFW_E_BUFFER_UNDERFLOW and not written); of a compressed one the whole
//     sample, a key frame when it is a sync point. The frame number is the start time over
//     the frame duration, rounded; a sample without a time, or one not after the last,
//     follows the last;
//   - end of stream finishes the file (index and trailer), then passes end of stream on;
//     it answers its own failure if it had one, otherwise downstream's answer;
//   - Stop finishes the file when end of stream has not (also with no frame at all: the file
//     then holds none), before the pins stop, so the last bytes still go downstream;
//   - after the file is finished, samples are refused with VFW_E_SAMPLE_REJECTED_EOS.
//
//   stopped --Pause--> streaming --EOS or Stop--> finished --Stop--> stopped
//                          |
//                          '--failure--> failed (samples refused with the code) --Stop-->
//
// Failures: the first failure of a stream (the file writer's code for a write it refused, so
// HRESULT_FROM_WIN32(ERROR_DISK_FULL) reaches the sender; the writer's own status otherwise,
// avi_writer_errors.h) is answered by that Receive or EndOfStream and by every later one,
// and is posted to the graph once as EC_ERRORABORT. A failed file is not finished.
// Flushes only make the input refuse samples while they last; nothing goes downstream.
//
// Threads and locks:
//   m_csFilter   state lock, shared with the pins: state changes and connections.
//   m_csReceive  guards the stream (writer, finished flag, failure); held by Receive and
//                EndOfStream on the streaming thread and by Stop while it finishes the file,
//                so Stop waits for a Receive in progress. Delivery downstream runs under it.
// Lock order: m_csFilter, m_csReceive, then the file writer's locks.
#pragma once

#include <memory>

#include "platform/base/base_filter.h"
#include "platform/base/critical_section.h"
#include "platform/base/media_sample.h"
#include "platform/filters/ffmpeg/avi_writer.h"

class CAviMuxInputPin;
class CAviMuxOutputPin;

class CAviMux : public CBaseFilter {
 public:
  // Class factory of the registry: no aggregation (CLASS_E_NOAGGREGATION).
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // *phr becomes E_OUTOFMEMORY when the pins cannot be made.
  explicit CAviMux(HRESULT* phr);
  ~CAviMux() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // Pause from stopped begins a new stream. Stop finishes the file first (see above) and
  // answers that failure when the pins stop cleanly.
  HRESULT Pause() override;
  HRESULT Stop() override;

 private:
  friend class CAviMuxInputPin;

  // Where the writer's bytes go, delivered at once: when the output pin writes in place, one
  // sample of the sink's own, pointed at the bytes where they lie for each run (the file
  // writer is done with it when Deliver returns); otherwise copies in samples of the pin's
  // allocator. Keeps the first code downstream answered other than S_OK.
  class OutputSink final : public ffmpeg::AviByteSink {
   public:
    // The sink holds a reference on its run sample for good, so no Release downstream ever
    // takes it to 0 (which would delete a member).
    explicit OutputSink(CAviMuxOutputPin* pin) : pin_(pin) { run_.AddRef(); }
    bool Write(int64_t offset, const uint8_t* data, size_t size) override;
    HRESULT failure() const { return failure_; }
    void Reset() { failure_ = S_OK; }

   private:
    bool WriteInPlace(int64_t offset, const uint8_t* data, size_t size);
    // Downstream's answer for a delivered run; false (and the code kept) unless S_OK.
    bool Delivered(HRESULT hr);

    CAviMuxOutputPin* const pin_;
    HRESULT failure_ = S_OK;
    CMediaSample run_{"AVI Mux run", nullptr, nullptr};  // in-place runs; belongs to no allocator
  };

  // Input pin hooks, after the pin's own checks; streaming thread.
  HRESULT Receive(IMediaSample* pSample);
  HRESULT EndOfStream();

  // With m_csReceive held.
  HRESULT StartLocked();
  HRESULT FinishLocked();
  // The code for a writer outcome: the file writer's own when it refused bytes.
  HRESULT CodeFor(ffmpeg::AviWriterStatus status) const;
  // Keeps the first failure and posts it; answers the kept one.
  HRESULT FailLocked(HRESULT hr);

  CCritSec m_csFilter;
  CCritSec m_csReceive;

  std::unique_ptr<CAviMuxInputPin> m_pInput;
  std::unique_ptr<CAviMuxOutputPin> m_pOutput;

  // Guarded by m_csReceive.
  std::unique_ptr<OutputSink> m_pSink;
  std::unique_ptr<ffmpeg::AviWriter> m_pWriter;
  ffmpeg::AviVideoFormat m_format;
  bool m_bFinished = false;
  HRESULT m_hrFailure = S_OK;
};
