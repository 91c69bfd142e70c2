// The two pins of CSampleGrabber. They turn pin events into the filter's handling:
//
//   input  CheckMediaType  -> the filter's wanted type; also the downstream pin's QueryAccept
//                             while the output is connected
//          Receive, EndOfStream -> under the filter's receive lock: the base checks, then the
//                             filter
//          BeginFlush, EndFlush, NewSegment -> the filter, which passes them downstream
//   output CheckConnect    -> refused (E_UNEXPECTED) until the input is connected
//          CheckMediaType, GetMediaType -> exactly the input's connection type
//          DecideAllocator -> offers downstream the allocator upstream chose for the input, so
//                             samples pass on without a copy; when downstream refuses it, an
//                             allocator of the pin's own (and a copy per sample)
//          IMediaSeeking   -> a CPosPassThru to the pin upstream of the input
// Threads and locks are those of CSampleGrabber.
#pragma once

#include "platform/base/input_pin.h"
#include "platform/base/output_pin.h"
#include "platform/base/pos_pass_thru.h"

class CSampleGrabber;

class CSampleGrabberInputPin : public CBaseInputPin {
 public:
  CSampleGrabberInputPin(CSampleGrabber* filter, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  CSampleGrabber* m_pGrabber;
};

class CSampleGrabberOutputPin : public CBaseOutputPin {
 public:
  CSampleGrabberOutputPin(CSampleGrabber* filter, HRESULT* phr);
  ~CSampleGrabberOutputPin() override;

  // Adds IMediaSeeking.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
  // For the pin's own allocator: at least one buffer of the upstream buffer size (or of the
  // type's sample size, or what downstream asks, whichever is largest).
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;

  // Passes pSample downstream, as it is when it comes from the allocator downstream uses,
  // otherwise as a copy. Streaming thread; the caller keeps its reference.
  HRESULT DeliverSample(IMediaSample* pSample);

 private:
  HRESULT DeliverCopy(IMediaSample* pSample);

  CSampleGrabber* m_pGrabber;
  CPosPassThru* m_pPosition = nullptr;  // owned; made with the pin
};
