// The two pins of CAviMux:
//
//   input   CheckMediaType  -> avi_mux_format.h (VFW_E_TYPE_NOT_ACCEPTED otherwise)
//           Receive         -> the base checks; a sample whose new type differs from the
//                              connection's is refused (a file has one format); then the
//                              multiplexer
//           EndOfStream     -> the base checks, then the multiplexer
//   output  CheckMediaType, GetMediaType -> MEDIATYPE_Stream, MEDIASUBTYPE_Avi, FORMAT_None
//           DecideBufferSize -> at least one buffer of kDeliveryBytes
//           CompleteConnect -> notes whether the peer is the stock file writer, which writes
//                              each sample before its Receive returns and keeps none: the
//                              file's bytes then go to it in place (WritesInPlace), without a
//                              copy into the allocator's buffers
// Threads and locks are those of CAviMux.
#pragma once

#include "platform/base/input_pin.h"
#include "platform/base/output_pin.h"

class CAviMux;

class CAviMuxInputPin : public CBaseInputPin {
 public:
  CAviMuxInputPin(CAviMux* filter, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;

 private:
  CAviMux* m_pMux;
};

class CAviMuxOutputPin : public CBaseOutputPin {
 public:
  // Bytes per delivered sample, at most: large runs make few writes.
  static constexpr LONG kDeliveryBytes = 1 << 20;

  CAviMuxOutputPin(CAviMux* filter, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;

  // Set while connected to the stock file writer; read by the streaming thread, and changed
  // only by connections, which need the filter stopped.
  bool WritesInPlace() const { return m_bInPlace; }

 private:
  bool m_bInPlace = false;
};
