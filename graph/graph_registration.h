// Registration of live filter graphs in the running object table, under the display name that
// graph inspection tools look for: "FilterGraph <pointer> pid <process id>", both numbers in
// lowercase hexadecimal with at least eight digits, leading zeros included. The pointer is
// printed at full width, so on a 64-bit build two graphs never share a name (on 32-bit the name
// has exactly 33 characters).
//
// All run on the Java thread of the native method in progress; no lock is taken. Each call
// obtains the table anew and releases it before it returns.
#pragma once

#include <jni.h>

#include "platform/com/unknown.h"

// Capacity of the display-name buffer, in UTF-16 units, terminator included.
constexpr size_t kGraphDisplayNameCapacity = 256;

// Writes the NUL-terminated display name of the graph at `graph` in process `processId`.
void FormatGraphDisplayName(const void* graph, DWORD processId, WCHAR (&name)[kGraphDisplayNameCapacity]);

// Registers pUnkGraph (as passed, without a QueryInterface) with ROTFLAGS_REGISTRATIONKEEPSALIVE
// under an item moniker ("!" and the display name); on success *pdwRegister receives the
// cookie and the table holds one reference on the graph until the cookie is revoked. E_FAIL
// when there is no table (no moniker is made then); otherwise CreateItemMoniker's failure or
// Register's answer.
HRESULT RegisterGraphInRot(IUnknown* pUnkGraph, DWORD* pdwRegister);

// When the object's "_rotRegister" field is not 0: revokes that cookie if the table can be
// obtained (the answer is ignored), then writes 0 to the field whether or not the table was
// reached. A field already 0 is left alone.
void RevokeGraphFromRot(JNIEnv* env, jobject object);
