// CNullRenderer (CLSID_NullRenderer): a renderer with one input pin that discards every sample
// as soon as it comes; it has no clock and never waits for a presentation time. The graph
// manager counts it as a renderer (IAMFilterMiscFlags) and seeks through it: its IMediaSeeking
// passes upstream through the input pin.
//
// Cueing and completion:
//   - Pause from stopped starts a new stream and waits for a cue: the first sample or end of
//     stream. Until then Pause answers S_FALSE and GetState VFW_S_STATE_INTERMEDIATE (after
//     waiting up to its time-out for the cue). An unconnected input needs no cue.
//   - End of stream while running posts EC_COMPLETE (S_OK) to the graph, once per stream; end
//     of stream while paused is remembered and posted when Run comes.
//   - A flush starts a new stream inside the same run: it forgets the end of stream and an
//     unposted completion, and while paused the filter waits for a new cue.
//   - Stop forgets it all; when Stop returns no EC_COMPLETE is being posted.
//   - Samples after end of stream are refused with S_FALSE, until a flush or Stop.
//
//   stopped --Pause--> paused, waiting --sample/EOS--> paused, cued --Run--> running
//                             ^                                          |
//                             '------------- flush while paused ---------'
//
// Threads and locks:
//   m_csFilter  state lock, shared with the pin: Pause, Run, Stop, connections.
//   m_csStream  guards the stream's flags (m_stream, m_bEndOfStream, m_bCompletePosted) and
//               is held while EC_COMPLETE is posted, so Pause and Stop wait for a posting in
//               progress. Taken by Receive and EndOfStream on the streaming thread, by flushes
//               on the seeking thread, and after m_csFilter by state changes.
//   m_evCued    manual-reset event, set when cued; GetState waits on it with no lock held.
#pragma once

#include "platform/base/am_event.h"
#include "platform/base/base_filter.h"
#include "platform/base/critical_section.h"
#include "platform/base/input_pin.h"
#include "platform/base/pos_pass_thru.h"

class CNullRenderer;

class CNullRendererInputPin : public CBaseInputPin {
 public:
  CNullRendererInputPin(CNullRenderer* filter, HRESULT* phr);

  // Every type is taken.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;

 private:
  CNullRenderer* m_pRenderer;
};

class CNullRenderer : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  // Class factory of the registry: no aggregation (CLASS_E_NOAGGREGATION).
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // *phr becomes E_OUTOFMEMORY when the pin or the event cannot be made.
  explicit CNullRenderer(HRESULT* phr);
  ~CNullRenderer() override;

  DECLARE_IUNKNOWN
  // Adds IAMFilterMiscFlags and IMediaSeeking.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // See the class comment for what each answers.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;

  // AM_FILTER_MISC_FLAGS_IS_RENDERER.
  ULONG GetMiscFlags() override;

 private:
  friend class CNullRendererInputPin;

  // Input pin hooks, after the pin's base checks passed.
  void OnSample();
  HRESULT OnEndOfStream();
  void OnBeginFlush();
  // True once end of stream came in this stream (samples are then refused).
  bool EndOfStreamReceived();

  CCritSec m_csFilter;
  CCritSec m_csStream;
  CAMEvent m_evCued;

  CNullRendererInputPin* m_pInput = nullptr;  // owned
  CPosPassThru* m_pPosition = nullptr;        // owned; aggregated by the filter

  // Guarded by m_csStream.
  FILTER_STATE m_stream = State_Stopped;  // the state as the stream flags see it
  bool m_bEndOfStream = false;
  bool m_bCompletePosted = false;
};
