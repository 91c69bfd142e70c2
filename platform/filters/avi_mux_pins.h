// The two pins of CAviMux:
//
//   input   CheckMediaType  -> avi_mux_format.h (VFW_E_TYPE_NOT_ACCEPTED otherwise)
//           Receive         -> the base checks; a sample whose new type differs from the
//                              connection's is refused (a file has one format); then the
//                              multiplexer
//           EndOfStream     -> the base checks, then the multiplexer
//   output  CheckMediaType, GetMediaType -> MEDIATYPE_Stream, MEDIASUBTYPE_Avi, FORMAT_None
//           DecideBufferSize -> at least one buffer of kDeliveryBytes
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
};
