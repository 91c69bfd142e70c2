// CBaseOutputPin: an output pin that delivers samples to a peer's IMemInputPin.
//
// Allocator negotiation (CompleteConnect -> DecideAllocator), on the connecting thread under
// the filter's state lock:
//   1. ask the input pin for its requirements (GetAllocatorRequirements; an alignment of 0
//      becomes 1) and for its allocator (GetAllocator);
//   2. DecideBufferSize(that allocator, requirements), then NotifyAllocator(it, FALSE);
//   3. if any of that fails, the same with an allocator of the pin's own (InitAllocator,
//      a CMemAllocator), starting from fresh requirements;
//   4. if that fails too, the connection fails with the last code.
// Active commits the chosen allocator, Inactive decommits it (which wakes a thread blocked in
// GetDeliveryBuffer with VFW_E_NOT_COMMITTED).
//
// Delivery (GetDeliveryBuffer, Deliver, DeliverEndOfStream, DeliverBeginFlush,
// DeliverEndFlush, DeliverNewSegment) runs on the streaming thread or, for flushes, on the
// thread that seeks; it takes no lock and relies on the connection staying unchanged while
// the filter is active. Each answers VFW_E_NOT_CONNECTED when there is no peer.
//
// Ownership: the pin holds one reference on the peer's IMemInputPin and one on the allocator
// while connected; BreakConnect releases both.
#pragma once

#include "platform/base/base_pin.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const char* name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
  ~CBaseOutputPin() override;

  // Also requires the peer to expose IMemInputPin (E_NOINTERFACE otherwise).
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  // Negotiates the allocator as described above.
  HRESULT CompleteConnect(IPin* pReceivePin) override;

  // Required: set the buffer count and size on pAlloc (SetProperties) from pProp, the input
  // pin's requirements, which the hook may change. Called on the connecting thread under the
  // state lock, up to twice per connection (the peer's allocator, then the pin's own). The
  // caller keeps its reference on pAlloc.
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) = 0;
  // Optional: the whole negotiation; *ppAlloc receives one reference on success.
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
  // Optional: makes the pin's own allocator (one reference in *ppAlloc).
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

  // An empty sample from the negotiated allocator (one reference to the caller); blocks while
  // none is free unless AM_GBF_NOWAIT. VFW_E_NO_ALLOCATOR when not connected.
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                    REFERENCE_TIME* pEndTime, DWORD dwFlags);
  // Hands the sample to the peer's Receive and returns its answer; the caller keeps its
  // reference on the sample.
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  // Commit and decommit the allocator; VFW_E_NO_ALLOCATOR when there is none.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Output pins take no streaming calls from upstream: E_UNEXPECTED.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // The negotiated allocator, borrowed; null when not connected.
  IMemAllocator* Allocator() const { return m_pAllocator; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // counted; set while connected
  IMemInputPin* m_pInputPin = nullptr;    // counted; the peer's, set while connected
};
