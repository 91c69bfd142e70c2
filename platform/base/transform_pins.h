// The two pins of a CTransformFilter. They turn pin events into the filter's hooks:
//
//   input pin  CheckMediaType   -> CheckInputType(in), and CheckTransform(in, output's type)
//                                  when the output pin is already connected
//              Receive          -> under the filter's receive lock: the base input checks,
//                                  then CTransformFilter::Receive (output sample, Transform,
//                                  Deliver)
//              EndOfStream, BeginFlush, EndFlush, NewSegment -> the filter, which passes them
//                                  downstream
//   output pin CheckConnect     -> E_UNEXPECTED unless the input pin is connected
//              CheckMediaType   -> CheckTransform(input's type, out); E_INVALIDARG when the
//                                  input is not connected
//              GetMediaType     -> the filter's GetMediaType while the input is connected,
//                                  otherwise no types (VFW_S_NO_MORE_ITEMS)
//              DecideBufferSize -> the filter's DecideBufferSize
//              IMediaSeeking    -> a CPosPassThru to the pin upstream of the input
// Connection hooks and SetMediaType/CompleteConnect/BreakConnect also reach the filter's
// per-direction hooks. Threads and locks are those of CTransformFilter.
#pragma once

#include "platform/base/input_pin.h"
#include "platform/base/output_pin.h"
#include "platform/base/pos_pass_thru.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(const char* name, CTransformFilter* filter, HRESULT* phr, LPCWSTR pinName);

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;

  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(const char* name, CTransformFilter* filter, HRESULT* phr, LPCWSTR pinName);
  ~CTransformOutputPin() override;

  // Adds IMediaSeeking, passed to the pin upstream of the input.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;

  // Quality messages from downstream go to the filter's AlterQuality, and upstream when it
  // answers S_FALSE.
  HRESULT Notify(IBaseFilter* pSelf, Quality q) override;

 protected:
  CTransformFilter* m_pTransformFilter;
  CPosPassThru* m_pPosition = nullptr;  // made on first request; owned; guarded by the filter lock
};
