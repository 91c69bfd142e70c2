// BSTRs in task memory and the variants that carry them.
//
// A BSTR's block is laid out as
//
//   [ byte length: 4 bytes ][ units ... ][ 0 unit ]
//                            ^ the BSTR points here
//
// so SysStringLen reads the length without scanning and embedded NULs survive. Any thread may
// allocate or free a BSTR; a variant belongs to whoever holds it.
#include "platform/com/variant.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/task_memory.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

// The largest length whose byte count fits the 32-bit prefix.
constexpr UINT kMaxUnits = (UINT32_MAX - sizeof(WCHAR)) / sizeof(WCHAR);

uint32_t* PrefixOf(BSTR bstr) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<BYTE*>(bstr) - kPrefixBytes);
}

}  // namespace

BSTR SysAllocString(const WCHAR* psz) {
  if (psz == nullptr) return nullptr;
  const size_t length = std::char_traits<WCHAR>::length(psz);
  if (length > kMaxUnits) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const WCHAR* pch, UINT length) {
  if (length > kMaxUnits) return nullptr;
  const size_t bytes = static_cast<size_t>(length) * sizeof(WCHAR);
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(kPrefixBytes + bytes + sizeof(WCHAR)));
  if (block == nullptr) return nullptr;
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, kPrefixBytes);
  auto* units = reinterpret_cast<WCHAR*>(block + kPrefixBytes);
  if (pch != nullptr) {
    std::memcpy(units, pch, bytes);
  } else {
    std::memset(units, 0, bytes);
  }
  units[length] = 0;
  return units;
}

void SysFreeString(BSTR bstr) {
  if (bstr == nullptr) return;
  CoTaskMemFree(PrefixOf(bstr));
}

UINT SysStringLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, PrefixOf(bstr), kPrefixBytes);
  return bytes / sizeof(WCHAR);
}

void VariantInit(VARIANT* pvarg) {
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = 0;
  pvarg->wReserved2 = 0;
  pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANT* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_EMPTY:
    case VT_I4:
      break;
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      pvarg->bstrVal = nullptr;
      break;
    default:
      // An unknown kind may own something this layer cannot free: leave it as it is.
      return E_INVALIDARG;
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}
