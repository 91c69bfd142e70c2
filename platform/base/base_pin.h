// CBasePin: IPin for pins built on the base classes, with the connection protocol.
//
// Connecting (Connect is called on the output pin; the input pin answers ReceiveConnection):
//   - Connect with a full media type tries that type alone.
//   - Otherwise (no type, or a partial one) it tries the types the receiving pin enumerates,
//     then its own (GetMediaType), skipping those that do not match the partial type.
//   - One attempt: CheckConnect(receive pin), CheckMediaType(type), SetMediaType(type), the
//     receiving pin's ReceiveConnection, then CompleteConnect(receive pin). Any failure undoes
//     the attempt: the receiving pin is disconnected if it had accepted, and BreakConnect runs.
//   - ReceiveConnection runs CheckConnect, CheckMediaType, SetMediaType and CompleteConnect on
//     the receiving side, undoing with BreakConnect on failure.
//   - A type refused by CheckMediaType fails the attempt with the hook's own code (S_FALSE
//     becomes VFW_E_TYPE_NOT_ACCEPTED). When types were tried from enumerations, the result is
//     VFW_E_NO_ACCEPTABLE_TYPES unless an attempt failed with a code other than E_FAIL,
//     E_INVALIDARG or VFW_E_TYPE_NOT_ACCEPTED; the last such code is returned then.
//
// Threads and locks: every IPin method that reads or changes the connection takes the
// filter's state lock (m_pLock, shared with the filter), so the hooks below run under it, on
// the thread that connects (an application or graph-building thread). Connecting needs the
// filter stopped (VFW_E_NOT_STOPPED otherwise). The streaming methods (EndOfStream,
// BeginFlush, EndFlush, NewSegment) take no lock here.
//
// Ownership and lifetime: a pin is part of its filter. AddRef and Release go to the filter,
// so a reference on a pin keeps the whole filter alive; the filter deletes its pins. The pin
// holds one counted reference on the pin it is connected to.
#pragma once

#include <mutex>

#include "platform/base/base_filter.h"
#include "platform/media/media_type.h"

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  // name: diagnostic string. filter: the owning filter (borrowed). lock: the filter's state
  // lock. pinName: copied; reported by QueryPinInfo and QueryId and matched by FindPin.
  CBasePin(const char* name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  // Adds IPin and IQualityControl.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // Forward to the filter.
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // IPin.
  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  // S_FALSE when not connected; VFW_E_NOT_STOPPED while the filter is active.
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
  // The pin's name in task memory (the caller frees it with CoTaskMemFree).
  HRESULT QueryId(LPWSTR* Id) override;
  // S_OK when CheckMediaType accepts the type, S_FALSE otherwise.
  HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  // Lists the types GetMediaType(int, ...) gives, from position 0 until it answers other
  // than S_OK.
  HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  // Streaming notifications. The base answers S_OK and does nothing (output pins answer
  // E_UNEXPECTED); input pins override them. NewSegment records the segment.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl. Notify answers E_NOTIMPL unless overridden; SetSink keeps the sink
  // without a reference.
  HRESULT Notify(IBaseFilter* pSelf, Quality q) override;
  HRESULT SetSink(IQualityControl* piqc) override;

  // Connection hooks, all called under the filter's state lock on the connecting thread.
  //
  // Required: whether this pin takes the type (the caller owns it). S_OK accepts; anything
  // else refuses.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  // Optional: the type at a position of this pin's preference list, written into *pmt (which
  // the caller owns and has emptied). S_OK, VFW_S_NO_MORE_ITEMS past the end, E_INVALIDARG
  // below 0. The base offers none (E_UNEXPECTED).
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pmt);
  // Optional: records the agreed type (copied into m_mt). Called with the connection made.
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  // Optional: first check of a peer; the base refuses a peer of the same direction with
  // VFW_E_INVALID_DIRECTION. Overrides may take references they release in BreakConnect.
  virtual HRESULT CheckConnect(IPin* pPin);
  // Optional: undoes CheckConnect and anything CompleteConnect set up. Called when an attempt
  // fails and on Disconnect; must cope with a half-made connection.
  virtual HRESULT BreakConnect();
  // Optional: last step of a connection, once both sides agree on the type; a failure undoes
  // the connection.
  virtual HRESULT CompleteConnect(IPin* pReceivePin);

  // State hooks, called by the filter under its state lock. Active: the filter leaves
  // stopped; Inactive: the filter stops; Run: the filter runs from tStart. Only connected pins
  // are called. Optional; the base does nothing.
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME tStart);

  // Number that changes whenever the list of types this pin offers changes (enumerators
  // compare it). Call IncrementTypeVersion after a change.
  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { ++m_TypeVersion; }

  BOOL IsConnected() const { return m_Connected != nullptr; }
  // The pin this one is connected to, borrowed; null when not connected.
  IPin* GetConnected() const { return m_Connected; }
  BOOL IsStopped() const { return m_pFilter->m_State == State_Stopped; }
  // The agreed type of the current connection (empty when not connected).
  const CMediaType& CurrentMediaType() const { return m_mt; }
  PIN_DIRECTION Direction() const { return m_dir; }
  LPCWSTR PinName() const { return m_pName; }
  CBaseFilter* Filter() const { return m_pFilter; }
  // The lock the pin's connection methods take (the filter's state lock).
  CCritSec* PinLock() const { return m_pLock; }

  // The last NewSegment; any thread.
  REFERENCE_TIME CurrentStartTime() const;
  REFERENCE_TIME CurrentStopTime() const;
  double CurrentRate() const;

 protected:
  // One connection attempt with a full type, as described above.
  HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  // Tries each type of an enumeration that matches the partial type (null: any).
  HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
  HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  // Drops the connection under the lock the caller holds: BreakConnect and release the peer.
  HRESULT DisconnectInternal();

  LPWSTR m_pName = nullptr;         // new[]
  IPin* m_Connected = nullptr;      // counted; guarded by m_pLock
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink = nullptr;  // borrowed
  std::atomic<LONG> m_TypeVersion{1};
  CMediaType m_mt;                  // agreed type; guarded by m_pLock
  // The last NewSegment, guarded by m_segmentLock: it may come from a streaming thread and a
  // seeking thread in turn while others read it.
  mutable std::mutex m_segmentLock;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFF;
  double m_dRate = 1.0;
  // Active pins may connect only when this is set (not by default).
  bool m_bCanReconnectWhenActive = false;
  // Connect tries its own types before the receiving pin's when set (not by default).
  bool m_bTryMyTypesFirst = false;
};
