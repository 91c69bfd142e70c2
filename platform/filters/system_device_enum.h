// The system device enumerator (CLSID_SystemDeviceEnum): lists the entries of a device
// catalogue category (platform/filters/device_catalogue.h) as monikers.
//
// CreateClassEnumerator copies the category's entries at the moment it is called: entries
// added or revoked later are seen by the next enumerator, not by this one. The moniker
// enumerator hands out one new CDeviceMoniker per entry, in catalogue order.
//
// Threads: the device enumerator holds no state and may be used from any thread. A moniker
// enumerator guards its position with its own lock, so concurrent Next calls each get
// distinct entries; the snapshot itself is immutable and shared with its clones.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/critical_section.h"
#include "platform/base/unknown_object.h"
#include "platform/filters/device_catalogue.h"
#include "platform/media/capture_interfaces.h"

class CSystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
 public:
  // Class factory of the registry: no aggregation (CLASS_E_NOAGGREGATION).
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);
  // Starts at a count of zero; made through CreateInstance.
  CSystemDeviceEnum();

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // *ppEnumMoniker: a new enumerator of the category's entries with one counted reference.
  // S_FALSE and null when the category has no entries (or is unknown); E_POINTER for a null
  // ppEnumMoniker; E_OUTOFMEMORY. dwFlags is ignored.
  HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) override;

 private:
  ~CSystemDeviceEnum() override;
};

class CDeviceMonikerEnum final : public CUnknown, public IEnumMoniker {
 public:
  using Snapshot = std::shared_ptr<const std::vector<DeviceEntry>>;

  // A new enumerator over the snapshot from position `next`, with one counted reference in
  // *ppEnum (null on failure). E_OUTOFMEMORY.
  static HRESULT Create(Snapshot entries, size_t next, IEnumMoniker** ppEnum);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Fills rgelt with up to celt new monikers, each with one reference for the caller, and
  // *pceltFetched (which may be null only when celt is 1) with their number. S_OK when celt
  // were fetched, S_FALSE when fewer were left. E_POINTER for null rgelt, or null pceltFetched
  // with celt other than 1; E_OUTOFMEMORY, with nothing handed out and the position kept.
  HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override;
  // S_FALSE when fewer than celt entries were left to skip (the position is then at the end).
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  // A new enumerator over the same snapshot at the same position.
  HRESULT Clone(IEnumMoniker** ppenum) override;

 private:
  CDeviceMonikerEnum(Snapshot entries, size_t next);
  ~CDeviceMonikerEnum() override;

  const Snapshot m_entries;
  CCritSec m_csPosition;
  size_t m_next;  // guarded by m_csPosition
};

// For tests: how many device enumerators and moniker enumerators are alive in the process.
long DeviceEnumeratorsAlive();
