// CSourceStream: an output pin of a CSource with its own streaming thread, which pushes
// samples downstream.
//
// The thread exists while the filter is active and the pin connected: Active (filter leaves
// stopped) commits the allocator, creates the thread and sends it Init then Pause; Inactive
// decommits the allocator (a GetDeliveryBuffer that waits fails) and sends Stop and Exit,
// then waits for the thread to end. The thread already streams when paused:
//
//   ThreadProc:  Init -> OnThreadCreate (a failure ends the thread and is Init's answer)
//                loop on commands: Pause/Run -> DoBufferProcessingLoop; Stop -> idle;
//                Exit -> OnThreadDestroy, thread ends
//   DoBufferProcessingLoop:  OnThreadStartPlay, then until a command arrives:
//                take a sample (GetDeliveryBuffer; on failure Sleep(1) and try again)
//                FillBuffer(sample)
//                  S_OK    -> Deliver; if downstream answers other than S_OK, leave the loop
//                  S_FALSE -> end of stream downstream, leave the loop
//                  failure -> end of stream downstream, EC_ERRORABORT(hr) to the graph,
//                             leave the loop
//                Pause/Run commands are answered and the loop goes on; Stop leaves it.
//                A loop that ended by itself is followed by OnStreamingIdle, unless a
//                command already waits.
//
// Commands are obeyed only between samples: a Stop while FillBuffer waits returns when
// FillBuffer returns. Because Stop waits for the thread's answer, every sample FillBuffer
// filled before Stop has been handed to Deliver (and so to the peer's Receive) when Stop
// returns.
//
// Repositioning (seeking) while active: see RestartStream.
//
// Threads and locks: the pin's lock is the filter's state lock. Active and Inactive hold it
// while they wait for the streaming thread's answers, so FillBuffer, OnThreadCreate,
// OnThreadStartPlay and OnThreadDestroy run without it and must never take it (keep a lock
// of your own for state they share with other threads). GetMediaType(int) takes the state
// lock. Commands are serialised by CAMThread::m_AccessLock, which RestartStream holds
// throughout, so a seek and a Stop never interleave.
//
// Whether the loop runs: StreamingStoppedEvent() is a manual-reset event that is set whenever
// the thread is not inside its sample loop (no thread, the loop not started yet, or left after
// end of stream, a failure or a refusal downstream) and reset from the moment a Pause or Run
// command starts the loop. A producer that hands frames to FillBuffer can wait on it beside
// its own "frame taken" event, so it never waits for a FillBuffer that will not come.
//
// Why the loop ended: StreamResult() answers the failure that ended the last sample loop (a
// Deliver that failed, FillBuffer's failure, or the failure DeliverEndOfStream answered after
// FillBuffer's S_FALSE), or S_OK when it ended without one (end of stream delivered, a refusal
// that is not a failure such as S_FALSE, a Stop) or has not ended. It is reset to S_OK when a
// loop starts, and written before StreamingStoppedEvent() is set, so a thread that has seen
// the event set reads the result of the loop that set it.
#pragma once

#include <atomic>
#include <functional>

#include "platform/base/am_thread.h"
#include "platform/base/output_pin.h"
#include "platform/base/source_filter.h"

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  enum Command : DWORD { CMD_INIT = 0, CMD_PAUSE = 1, CMD_RUN = 2, CMD_STOP = 3, CMD_EXIT = 4 };

  // name: diagnostic string (may be null). filter: the owning CSource, which this constructor
  // enters the pin into (its result lands in *phr). pinName: copied.
  CSourceStream(const char* name, HRESULT* phr, CSource* filter, LPCWSTR pinName);
  // Leaves the filter's pin list. The thread must have ended (the filter stopped) by now.
  ~CSourceStream() override;

  // Required: fill pSample (borrowed; the base delivers and releases it). Runs on the
  // streaming thread, no lock held. S_OK: deliver; S_FALSE: end of stream; failure: error.
  virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;

  // Optional, on the streaming thread, no lock held; the base answers S_OK.
  // OnThreadCreate: once, when the thread starts; a failure ends the thread.
  // OnThreadStartPlay: each time the loop (re)starts, before the first sample; a source that
  // repositions sends DeliverNewSegment from here.
  // OnThreadDestroy: once, before the thread ends.
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  // Optional, on the streaming thread, no lock held: the sample loop has just ended by itself
  // (end of stream, or downstream refused a sample) and no command waits. A source may do
  // work here that the next loop will want, such as filling its next sample ahead of time; a
  // command sent meanwhile is taken when this returns, so keep it short and bounded.
  virtual void OnStreamingIdle() {}

  // The pin's one type. Optional (the base answers E_UNEXPECTED). Called under the state lock
  // by GetMediaType(int) and by the base's CheckMediaType. *pmt is the caller's.
  virtual HRESULT GetMediaType(CMediaType* pmt);
  // Under the state lock: position 0 is GetMediaType(pmt), above 0 VFW_S_NO_MORE_ITEMS, below 0
  // E_INVALIDARG.
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  // Optional: the base accepts exactly the type GetMediaType(CMediaType*) gives (operator==),
  // E_FAIL otherwise.
  HRESULT CheckMediaType(const CMediaType* pmt) override;

  // Start and stop the thread as described above (called by the filter under the state lock).
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Stops the loop, flushes downstream, lets the caller change the position, and restarts the
  // loop. For seeking while the filter is paused or running; call it from any thread but the
  // streaming thread, holding no lock the streaming thread or downstream filters take (the
  // state lock is fine). Steps: DeliverBeginFlush (so a downstream filter blocked on a sample
  // lets go), Stop (the loop ends after its current sample; that sample is discarded by the
  // flushing peer; skipped when the loop has already ended by itself), reposition(),
  // DeliverEndFlush, Pause (the loop starts again with OnThreadStartPlay). Without a thread
  // (filter stopped) it only calls reposition(). Returns reposition()'s failure, or S_OK.
  HRESULT RestartStream(const std::function<HRESULT()>& reposition);

  HANDLE StreamingStoppedEvent() const { return m_evStreamingStopped; }
  // Any thread; see "Why the loop ended" above.
  HRESULT StreamResult() const { return m_streamResult.load(); }

  using CBasePin::Run;

 protected:
  DWORD ThreadProc() override;
  // The loop described above; returns S_OK when it ended on its own, S_FALSE on Stop.
  virtual HRESULT DoBufferProcessingLoop();

  // Commands to the thread (CallWorker).
  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

  CSource* m_pFilter;

 private:
  CAMEvent m_evStreamingStopped{TRUE};  // set while no sample loop runs (see above)
  std::atomic<HRESULT> m_streamResult{S_OK};  // written by the streaming thread (see above)
};
