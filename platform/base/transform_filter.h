// CTransformFilter: a filter with one input and one output pin that makes one output sample
// from each input sample, in a separate buffer from the output pin's allocator.
//
// The hooks a derived filter implements, and when the base calls them:
//   CheckInputType    a type is proposed to the input pin                      required
//   CheckTransform    a type is proposed to the output pin while the input is  required
//                     connected, and when the input is (re)connected while the
//                     output is connected
//   GetMediaType      the output pin lists its types; only while the input is  required
//                     connected
//   DecideBufferSize  the output pin settles its allocator while connecting    required
//   Transform         once per input sample                                    required
//   StartStreaming    the filter goes from stopped to paused with both pins    optional
//                     connected
//   StopStreaming     the filter stops after streaming                          optional
//   CheckConnect, BreakConnect, CompleteConnect, SetMediaType: per-direction    optional
//                     connection hooks
//   AlterQuality      a quality message from downstream                        optional
//
// Receive path, on the upstream filter's streaming thread, holding m_csReceive for the whole
// call: the input pin's checks (refused while stopped or flushing), then an output sample
// from the output allocator (blocking while all are out), prepared with the input sample's
// stream times, media times and sync-point, discontinuity and preroll flags; then Transform;
// on S_OK the output sample is delivered downstream and Receive answers what downstream
// answered; on S_FALSE it is dropped (EC_QUALITY_CHANGE is posted once) and Receive answers
// S_OK; a failure is returned as is and posts EC_ERRORABORT(hr) to the graph.
//
// Threads and locks:
//   m_csFilter   the state lock: state changes, connection hooks, flushes. Connection hooks
//                run on the connecting thread holding it.
//   m_csReceive  held by the streaming thread through each Receive and EndOfStream; Stop takes
//                it after the input pin refuses new samples, so when Stop returns no Transform
//                runs. Lock order: m_csFilter before m_csReceive.
// Flushes do not take m_csReceive, so a BeginFlush can free a Receive blocked downstream.
//
// Pins are made together on the first GetPin (input "XForm In", output "XForm Out") and
// deleted with the filter.
#pragma once

#include <atomic>

#include "platform/base/base_filter.h"
#include "platform/base/transform_pins.h"

class CTransformFilter : public CBaseFilter {
 public:
  // name: diagnostic string. outer: aggregating IUnknown or null. clsid: what GetClassID
  // reports.
  CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid);
  ~CTransformFilter() override;

  // Two pins, made on first use; null when they cannot be made or n is not 0 or 1.
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // Stop: the input pin stops taking samples, then (holding m_csReceive) the output pin
  // decommits and StopStreaming runs. Pause from stopped calls StartStreaming (holding
  // m_csReceive) when both pins are connected; with the input unconnected it sends end of
  // stream downstream instead.
  HRESULT Stop() override;
  HRESULT Pause() override;

  // Required hooks; see the table above. Types are the caller's; the hook must not keep them.
  // Transform: pIn and pOut are borrowed for the call; return S_OK to deliver pOut, S_FALSE to
  // drop it, or a failure.
  virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) = 0;
  // S_OK or a refusal code (VFW_E_TYPE_NOT_ACCEPTED), which fails the connection attempt.
  virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
  // The output pin's type at iPosition, written into *pMediaType (caller's, emptied); S_OK,
  // VFW_S_NO_MORE_ITEMS or E_INVALIDARG.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;
  // Sets the output allocator's properties from pProp (the downstream request, cbAlign at
  // least 1). pAlloc is borrowed.
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) = 0;

  // Optional hooks; the base does nothing and answers S_OK.
  virtual HRESULT StartStreaming();
  virtual HRESULT StopStreaming();
  virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin);
  virtual HRESULT BreakConnect(PIN_DIRECTION dir);
  virtual HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin);
  virtual HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* pmt);
  // S_FALSE: not handled here, pass upstream.
  virtual HRESULT AlterQuality(Quality q);

  // The receive path and the downstream notifications; overridable, called by the input pin.
  virtual HRESULT Receive(IMediaSample* pSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

 protected:
  // An output sample for pSample: taken from the output allocator and given pSample's times
  // and flags. One reference to the caller.
  virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

  BOOL m_bEOSDelivered = FALSE;  // end of stream sent while the input was unconnected; m_csFilter
  // Used by the streaming thread and reset by Pause, which must not wait for a Receive.
  std::atomic<BOOL> m_bSampleSkipped{FALSE};   // the last Transform answered S_FALSE
  std::atomic<BOOL> m_bQualityChanged{FALSE};  // EC_QUALITY_CHANGE already posted

  CCritSec m_csFilter;
  CCritSec m_csReceive;

  CTransformInputPin* m_pInput = nullptr;    // owned
  CTransformOutputPin* m_pOutput = nullptr;  // owned

  friend class CTransformInputPin;
  friend class CTransformOutputPin;
};
