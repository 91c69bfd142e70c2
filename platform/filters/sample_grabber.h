// CSampleGrabber (CLSID_SampleGrabber): a pass-through filter with one input and one output pin
// that can keep a copy of the samples going through it, and can stop the stream after one.
//
// What it does with each sample, on the upstream streaming thread:
//   - refuses it (Receive answers S_FALSE, so upstream stops delivering) once a one-shot
//     grab has taken its sample;
//   - keeps its data when buffering is on (SetBufferSamples). A one-shot grab keeps the
//     sample itself (one reference), since nothing else comes through until it is re-armed;
//     otherwise the grabber keeps a copy, in one buffer that is allocated once and reused
//     while the size does not grow, so upstream gets its buffer back at once;
//   - calls the callback set with SetCallback, if any;
//   - passes it downstream: the same sample when downstream works with the upstream pin's
//     allocator (no copy), otherwise a copy in a buffer of the output pin's own allocator;
//   - in one-shot mode (SetOneShot) then sends end of stream downstream and answers S_FALSE.
// The input pin takes only types that match the one set with SetMediaType (GUID_NULL parts are
// wildcards; with no type set it takes any). The output pin offers exactly the input's type and
// connects only once the input is connected. Seeking on the output pin passes upstream.
//
// Re-arming: a flush (after a seek) re-arms the one-shot grab and drops the kept sample, so a
// grab after a seek that delivers nothing finds no sample instead of the frame from before.
// Stop re-arms too but keeps the sample, so it can be fetched after the graph has stopped.
//
// Holding the one-shot sample keeps one buffer of the upstream pool out of use, which is safe
// only while the grab refuses every sample: upstream stops delivering on that refusal and
// starts again only after a flush, which drops the sample. Everything that lets samples in
// again without a flush (Stop, SetOneShot) first turns the held sample into a copy and gives
// the buffer back, so upstream never waits for a buffer the grabber holds. Turning buffering
// off and a flush release it too. No sample is held once the filter is stopped, so none is
// held across a disconnection.
//
//   armed --sample--> taken (end of stream sent downstream; later samples refused)
//     ^                 |
//     '-flush / Stop / SetOneShot-'
//
// Threads and locks:
//   m_csFilter   state lock (state changes, connections, the wanted type); app/graph threads.
//   m_csReceive  held by the streaming thread through each Receive and EndOfStream; Stop takes
//                it after the input refuses samples, so when Stop returns no Receive runs.
//   m_csBuffer   guards the grab settings, the kept sample and the callback; taken briefly by
//                every ISampleGrabber method and by Receive. Innermost.
// Lock order: m_csFilter, m_csReceive, m_csBuffer. The callback and downstream delivery run
// with m_csReceive only.
#pragma once

#include <memory>

#include "platform/base/base_filter.h"
#include "platform/base/critical_section.h"
#include "platform/media/interfaces.h"
#include "platform/media/media_type.h"

class CSampleGrabberInputPin;
class CSampleGrabberOutputPin;

class CSampleGrabber : public CBaseFilter, public ISampleGrabber {
 public:
  // Class factory of the registry: no aggregation (CLASS_E_NOAGGREGATION).
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // *phr becomes E_OUTOFMEMORY when the pins cannot be made.
  explicit CSampleGrabber(HRESULT* phr);
  ~CSampleGrabber() override;

  DECLARE_IUNKNOWN
  // Adds ISampleGrabber.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // The input stops taking samples, then Stop waits for a Receive in progress; re-arms.
  HRESULT Stop() override;

  // ISampleGrabber.
  // Setting one-shot (on or off) re-arms the grab.
  HRESULT SetOneShot(BOOL OneShot) override;
  // Copies the major type, subtype and format type; later connections must match them. The
  // connection already made is kept. E_POINTER for null.
  HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) override;
  // A copy of the input's connection type, which the caller frees (FreeMediaType).
  // VFW_E_NOT_CONNECTED, E_POINTER, E_OUTOFMEMORY.
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) override;
  // Turning buffering off drops the kept sample (its buffer stays for reuse).
  HRESULT SetBufferSamples(BOOL BufferThem) override;
  // E_POINTER for a null size; VFW_E_NOT_CONNECTED; VFW_E_WRONG_STATE with buffering off or no
  // kept sample. pBuffer null: *pBufferSize receives the kept sample's length. Otherwise
  // E_OUTOFMEMORY when *pBufferSize is smaller than that length (nothing is written), else the
  // sample is copied and *pBufferSize becomes its length; nothing past it is written.
  HRESULT GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override;
  // E_NOTIMPL by design: a sample handed out would keep a buffer of the upstream pool out of
  // use for as long as the caller likes. GetCurrentBuffer gives the data.
  HRESULT GetCurrentSample(IMediaSample** ppSample) override;
  // Method 0 calls SampleCB, 1 calls BufferCB, for each sample taken, on the streaming thread
  // before it goes downstream; null removes the callback. The grabber holds one reference on
  // it. E_INVALIDARG for another method number.
  HRESULT SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) override;

 private:
  friend class CSampleGrabberInputPin;
  friend class CSampleGrabberOutputPin;

  // Input pin hooks (see the pins).
  HRESULT CheckInputType(const CMediaType* pmt);
  HRESULT Receive(IMediaSample* pSample);
  HRESULT EndOfStream();
  HRESULT BeginFlush();
  HRESULT EndFlush();
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  // Copies length bytes into the kept buffer, growing it when needed. m_csBuffer held.
  void KeepLocked(const BYTE* data, LONG length);
  // Keeps pSample itself (one more reference) as the kept sample: data, length bytes. Nothing
  // may be held already. m_csBuffer held.
  void HoldLocked(IMediaSample* pSample, const BYTE* data, LONG length);
  // Gives back the held sample, if any, and answers it (the caller releases it after the
  // lock); its data becomes a copy when keepData, otherwise the kept sample is gone.
  // m_csBuffer held.
  IMediaSample* LetGoLocked(bool keepData);
  // Re-arms the one-shot grab; drops the kept sample when dropSample, otherwise makes it a
  // copy if it is held. Takes m_csBuffer.
  void Rearm(bool dropSample);
  // Drops the kept sample, releasing a held one. Takes m_csBuffer.
  void DropSample();

  CCritSec m_csFilter;
  CCritSec m_csReceive;
  CCritSec m_csBuffer;

  CSampleGrabberInputPin* m_pInput = nullptr;    // owned
  CSampleGrabberOutputPin* m_pOutput = nullptr;  // owned

  CMediaType m_wanted;  // only the GUIDs are used; empty: any type. Guarded by m_csFilter.

  // Guarded by m_csBuffer.
  bool m_bOneShot = false;
  bool m_bBufferSamples = false;
  bool m_bTaken = false;        // the one-shot sample went through
  bool m_bEndedStream = false;  // end of stream sent downstream after it
  bool m_bHaveSample = false;
  // The held one-shot sample (counted) and where its data lies, or null when the kept data is
  // in m_pKept.
  IMediaSample* m_pHeld = nullptr;
  const BYTE* m_pHeldData = nullptr;
  std::unique_ptr<BYTE[]> m_pKept;
  LONG m_cbKeptCapacity = 0;
  LONG m_cbKept = 0;  // the kept sample's length, held or copied
  ISampleGrabberCB* m_pCallback = nullptr;  // counted
  LONG m_callbackMethod = 0;
};
