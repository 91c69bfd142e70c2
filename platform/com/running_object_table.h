// The running object table: one per process, where live objects are made visible under a
// moniker so that others can find them. Registration gives a cookie to revoke by.
//
// Thread-safe: any thread may call any method; entries are guarded by the table's own lock, and
// no object's or moniker's method runs while that lock is held. The table is shared by every
// graph of the process, and taken only when a graph is registered (once per reader or writer
// opened) and revoked (once at release) or looked up; never per frame.
#pragma once

#include "platform/com/moniker.h"

// Register flags.
constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
constexpr DWORD ROTFLAGS_ALLOWANYCLIENT = 0x2;

class IRunningObjectTable : public IUnknown {
 public:
  // Adds punkObject under pmkObjectName and writes a non-zero cookie to *pdwRegister. The table
  // takes one counted reference on the object and one on the moniker, and gives both back on
  // Revoke. (Every registration in this process is strong; ROTFLAGS_REGISTRATIONKEEPSALIVE is
  // accepted and changes nothing, since a weak entry could hand out a dead object.) A second
  // object under an equal moniker is registered too and answers MK_S_MONIKERALREADYREGISTERED.
  // E_INVALIDARG for a null argument or an unknown flag (*pdwRegister is then 0 when it can be
  // written); E_OUTOFMEMORY when the entry cannot be stored.
  virtual HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) = 0;
  // Removes the entry of the cookie and releases its references. E_INVALIDARG for a cookie that
  // is not registered (0 included, and a cookie already revoked).
  virtual HRESULT Revoke(DWORD dwRegister) = 0;
  // S_OK when an object is registered under a moniker equal to pmkObjectName, S_FALSE when none
  // is, E_INVALIDARG for null.
  virtual HRESULT IsRunning(IMoniker* pmkObjectName) = 0;
  // The object registered first under a moniker equal to pmkObjectName, with one counted
  // reference for the caller; MK_E_UNAVAILABLE (and null) when none is.
  virtual HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;

 protected:
  ~IRunningObjectTable() = default;
};

// Hands out the process's table with one counted reference. reserved must be 0 (E_INVALIDARG
// otherwise). While the table is switched off (below) it answers E_UNEXPECTED; *pprot is null
// on every failure.
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot);

// For tests: switches the table off (false) or on again (true). While off, GetRunningObjectTable
// fails; entries already registered stay, and references already handed out keep working.
void SetRunningObjectTableAvailableForTesting(bool available);
