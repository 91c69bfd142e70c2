// Strings and variants of the automation family: BSTR, a length-prefixed UTF-16 string on the
// task heap, and VARIANT, a tagged value. The layer carries only the value kinds its callers
// read (empty, 32-bit integers and strings); property bags hand out their values in these.
#pragma once

#include "platform/com/types.h"

// A BSTR points at the first unit of a NUL-terminated UTF-16 string whose byte length is kept
// in the four bytes before it. Null is a valid, empty BSTR.
using BSTR = WCHAR*;

using VARTYPE = uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;    // VT_I4
    BSTR bstrVal; // VT_BSTR: owned by the variant, freed by VariantClear
  };
};

// A new BSTR holding a copy of the NUL-terminated string (null gives null); null when memory
// runs out.
BSTR SysAllocString(const WCHAR* psz);
// A new BSTR of `length` units copied from pch (or left zeroed when pch is null), terminated.
BSTR SysAllocStringLen(const WCHAR* pch, UINT length);
// Frees a BSTR from SysAllocString*; null is ignored.
void SysFreeString(BSTR bstr);
// Units in the BSTR, not counting the terminator (embedded NULs count); 0 for null.
UINT SysStringLen(BSTR bstr);

// Marks the variant empty (VT_EMPTY) without looking at what it held.
void VariantInit(VARIANT* pvarg);
// Frees what the variant owns (a BSTR) and marks it empty. E_INVALIDARG for null or an
// unknown kind.
HRESULT VariantClear(VARIANT* pvarg);
