// Registration of a graph in the running object table, and its revocation through the Java
// object's "_rotRegister" handle field.
#include "graph/graph_registration.h"

#include <cinttypes>
#include <cstdio>

#include "binding/handle_fields.h"
#include "platform/com/item_moniker.h"
#include "platform/com/running_object_table.h"
#include "platform/win32/events.h"

void FormatGraphDisplayName(const void* graph, DWORD processId, WCHAR (&name)[kGraphDisplayNameCapacity]) {
  char narrow[kGraphDisplayNameCapacity];
  int length = std::snprintf(narrow, sizeof narrow, "FilterGraph %08" PRIxPTR " pid %08x",
                             reinterpret_cast<uintptr_t>(graph), static_cast<unsigned>(processId));
  if (length < 0) length = 0;
  if (static_cast<size_t>(length) >= kGraphDisplayNameCapacity) length = kGraphDisplayNameCapacity - 1;
  // The text is ASCII, so each byte is one UTF-16 unit.
  for (int i = 0; i < length; ++i) name[i] = static_cast<WCHAR>(static_cast<unsigned char>(narrow[i]));
  name[length] = 0;
}

HRESULT RegisterGraphInRot(IUnknown* pUnkGraph, DWORD* pdwRegister) {
  IRunningObjectTable* pROT = nullptr;
  if (FAILED(GetRunningObjectTable(0, &pROT))) return E_FAIL;

  WCHAR wsz[kGraphDisplayNameCapacity];
  FormatGraphDisplayName(pUnkGraph, GetCurrentProcessId(), wsz);

  IMoniker* pMoniker = nullptr;
  HRESULT hr = CreateItemMoniker(u"!", wsz, &pMoniker);
  if (SUCCEEDED(hr)) {
    hr = pROT->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, pUnkGraph, pMoniker, pdwRegister);
    pMoniker->Release();
  }
  pROT->Release();
  return hr;
}

void RevokeGraphFromRot(JNIEnv* env, jobject object) {
  // The field holds the cookie widened from a DWORD; its low 32 bits are the cookie.
  const intptr_t field = GetPointerFieldByName(env, object, "_rotRegister");
  if (field == 0) return;
  const DWORD cookie = static_cast<DWORD>(static_cast<uintptr_t>(field));

  IRunningObjectTable* pROT = nullptr;
  if (SUCCEEDED(GetRunningObjectTable(0, &pROT))) {
    pROT->Revoke(cookie);
    pROT->Release();
  }
  SetPointerFieldByName(env, object, "_rotRegister", nullptr);
}
