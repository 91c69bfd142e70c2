// In-process class registry and CoCreateInstance. Stock filters register themselves at start-up;
// tests may register fakes and revoke them again. Roles let the graph manager find source
// filters (for AddSourceFilter) and intermediate filters (for Connect) among the classes.
//
// Thread-safe: the registry is guarded by its own lock; a factory is called outside the lock.
// Shared by every graph of the process, so it stays off the per-frame path: written at start-up
// (and by tests), read once per object created, a handful of times when a reader or writer
// builds its graph; a frame grabbed or written creates nothing and never takes the lock.
#pragma once

#include <vector>

#include "platform/com/unknown.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// What the graph manager may use a class for, besides plain creation.
constexpr DWORD CLASS_ROLE_SOURCE_FILTER = 0x1;        // exposes IFileSourceFilter
constexpr DWORD CLASS_ROLE_INTERMEDIATE_FILTER = 0x2;  // may sit between two pins in Connect

// Creates an object of the class and queries it for riid. pUnkOuter non-null asks for
// aggregation (answer CLASS_E_NOAGGREGATION when unsupported).
using ClassCreateFn = HRESULT (*)(IUnknown* pUnkOuter, REFIID riid, void** ppv);

struct ClassEntry {
  CLSID clsid;
  const char* name;  // static string, for logs
  ClassCreateFn create;
  DWORD roles;
  DWORD merit;  // higher is tried first within a role
};

// Adds or replaces the entry for entry.clsid.
void CoRegisterClassEntry(const ClassEntry& entry);
// Removes the entry; S_FALSE when there was none.
HRESULT CoRevokeClassEntry(REFCLSID clsid);
// The entries that have every bit of role set, highest merit first (a snapshot).
std::vector<ClassEntry> CoRegisteredClasses(DWORD role);

// CO_E_NOTINITIALIZED when the calling thread has joined no apartment, REGDB_E_CLASSNOTREG for
// an unknown class, otherwise the factory's answer. *ppv is set to null on every failure.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);
