// CBaseInputPin: an input pin that receives samples through IMemInputPin.
//
// Streaming: Receive runs on the upstream filter's streaming thread. The base's Receive only
// checks that a sample may be taken now: VFW_E_WRONG_STATE while the filter is stopped,
// S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a run-time error; a sample that carries a
// type this pin refuses is a run-time error (EC_ERRORABORT to the graph,
// VFW_E_INVALIDMEDIATYPE). Derived pins call it first and then do their work. BeginFlush
// sets the flushing flag, EndFlush clears it (and the run-time error); they may be called on
// any thread while a Receive is running. EndOfStream answers the same checks as Receive.
//
// Allocators: GetAllocator offers a CMemAllocator of the pin's own, made on first request;
// NotifyAllocator records the one the output pin chose. Inactive decommits it.
//
// Ownership: one reference on the allocator while it is set; released on BreakConnect.
#pragma once

#include <atomic>

#include "platform/base/base_pin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char* name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  // Adds IMemInputPin.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin.
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  // Keeps pAllocator (one reference) and the read-only flag. E_POINTER for null.
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  // E_NOTIMPL: no requirements of its own. Override to state some.
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  // See above. Override, call the base first, and go on only when it answered S_OK.
  HRESULT Receive(IMediaSample* pSample) override;
  // Receive for each sample until one answers other than S_OK.
  HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  // S_OK when a Receive may block: the filter has no output pins (a renderer), or a connected
  // output pin's peer may block. S_FALSE otherwise.
  HRESULT ReceiveCanBlock() override;

  // IPin streaming notifications.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // IQualityControl: quality messages go to the sink set with SetSink, else upstream's
  // output pin; E_FAIL when neither takes them.
  HRESULT Notify(IBaseFilter* pSelf, Quality q) override;

  HRESULT BreakConnect() override;
  // Clears the run-time error and decommits the allocator.
  HRESULT Inactive() override;

  // S_OK when a sample may be taken now, else the code Receive would give.
  virtual HRESULT CheckStreaming();

  BOOL IsFlushing() const { return m_bFlushing.load(); }
  BOOL IsReadOnly() const { return m_bReadOnly; }
  // The allocator in use, borrowed; null before one is chosen.
  IMemAllocator* Allocator() const { return m_pAllocator; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // counted; guarded by m_pLock
  BOOL m_bReadOnly = FALSE;
  std::atomic<bool> m_bFlushing{false};     // set by BeginFlush, read on the streaming thread
  std::atomic<bool> m_bRunTimeError{false};
};
