// CVideoCompressor: a stock video compressor, one filter class for every row of the codec
// table (platform/filters/ffmpeg/encoder/codec_table.h). The input pin ("XForm In") takes the
// uncompressed 32-bit frames of video_compressor_types.h and converts them itself; the output
// pin ("XForm Out") offers the codec's compressed type once the input is connected, and
// delivers one packet per sample: SetActualDataLength(packet size), times frame index x
// AvgTimePerFrame to the next multiple, a sync point only for key frames.
//
// Built on CTransformFilter for its pins, connection hooks, state changes and flushes, with
// Receive, EndOfStream and Stop of its own, since a frame gives 0..n packets:
//   Receive      converts and encodes the frame, then delivers every packet the encoder has
//                ready; answers the first failure (the encoder's, or downstream's, which
//                stops the stream: later samples get the same code). A sample shorter than
//                the frame is refused with VFW_E_BUFFER_UNDERFLOW; a packet larger than the
//                output buffer fails with VFW_E_BUFFER_OVERFLOW.
//   EndOfStream  drains the encoder (every packet delivered), then sends end of stream on;
//                answers the drain's failure, else downstream's answer. Samples after it are
//                refused (VFW_E_SAMPLE_REJECTED_EOS).
//   Stop         with the stream not yet ended: refuses new samples, waits for the one in
//                progress, drains the encoder into the still running downstream filter, and
//                then stops as a transform filter does. So no frame that reached the input is
//                lost when the graph stops before end of stream gets here.
//   Flush        discards the frames inside the encoder: EndFlush opens it afresh.
//
// The encoder is opened when the input connects (so the output type can carry the codec's
// extradata, and a size the codec cannot code fails the connection with the encoder's code)
// and opened afresh for each run after one that used it, and after a flush.
//
//   connected --Pause--> streaming --EndOfStream--> ended --Stop--> connected
//                            |  ^                                 ^
//                            |  '--flush (encoder reopened)        |
//                            '--Stop (drain first)-----------------'
//
// Threads and locks: connection hooks run on the connecting thread under m_csFilter while the
// filter is stopped; Receive and EndOfStream on the upstream streaming thread under
// m_csReceive; Stop, Pause and EndFlush take m_csFilter, then m_csReceive (the transform
// filter's lock order). The encoder and the stream state below are used under m_csReceive
// while the filter is active, and under m_csFilter while it is stopped.
//
// Ownership: the filter owns its encoder; output samples come from the output pin's allocator
// and are released after delivery.
#pragma once

#include <memory>

#include "platform/base/transform_filter.h"
#include "platform/filters/ffmpeg/encoder/codec_table.h"
#include "platform/filters/ffmpeg/encoder/video_encoder.h"
#include "platform/filters/video_compressor_types.h"

class CVideoCompressor : public CTransformFilter {
 public:
  // Class factory of the registry for the row `spec` (a stock row, which outlives the filter)
  // under class id `clsid`: no aggregation (CLASS_E_NOAGGREGATION).
  static HRESULT CreateInstance(const ffmpeg::CodecSpec& spec, REFCLSID clsid, IUnknown* pUnkOuter, REFIID riid,
                                void** ppv);

  CVideoCompressor(const ffmpeg::CodecSpec& spec, REFCLSID clsid);
  ~CVideoCompressor() override;

  // The uncompressed types above; VFW_E_UNSUPPORTED_VIDEO for a size the codec's table row
  // rules out (odd sizes for codecs that need even ones).
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  // The output type must equal the one GetMediaType gives for the input.
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  // Position 0: the compressed type; VFW_S_NO_MORE_ITEMS after it, E_INVALIDARG below 0.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // At least one buffer of the encoder's largest packet.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  // Not used: Receive makes the output samples itself. E_UNEXPECTED.
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

  // Input connection: opens the encoder for the input's type; its failure fails the
  // connection. Input disconnection drops the encoder.
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  // A fresh encoder when the last run used this one; resets the stream state.
  HRESULT StartStreaming() override;

  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT Stop() override;

  // The open encoder (null while the input is unconnected); for tests and benchmarks, while
  // the filter is stopped.
  const ffmpeg::VideoEncoder* Encoder() const { return m_pEncoder.get(); }

 private:
  HRESULT OpenEncoder();
  // The index of the frame in pSample: its start time over AvgTimePerFrame, or one past the
  // last one when the sample has no time or its time does not move forward.
  int64_t FrameIndexOf(IMediaSample* pSample);
  // Delivers every packet the encoder has ready (until it wants a frame or is drained).
  HRESULT DeliverPackets();
  HRESULT DeliverPacket(const ffmpeg::EncodedPacket& packet);
  // Sends end of stream to the encoder and delivers the rest. Once per run.
  HRESULT Drain();
  // Records a failure of the stream (the first one stays) and returns it.
  HRESULT Fail(HRESULT hr);

  const ffmpeg::CodecSpec& m_spec;
  UncompressedFormat m_input;                     // the input's connection type; m_csFilter
  std::unique_ptr<ffmpeg::VideoEncoder> m_pEncoder;
  bool m_bEncoderUsed = false;   // a frame or the end of the stream went into m_pEncoder
  bool m_bDrained = false;       // this run's encoder has been drained
  bool m_bEndOfStream = false;   // end of stream came in this run
  bool m_bDiscontinuity = true;  // the next sample delivered starts a run or follows a flush
  HRESULT m_hrStream = S_OK;     // the first failure of this run
  int64_t m_lastIndex = -1;      // index of the last frame taken in this run
};
