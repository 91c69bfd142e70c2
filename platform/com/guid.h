// GUIDs: the 128-bit identifiers of classes, interfaces, media types and time formats.
#pragma once

#include <cstring>

#include "platform/com/types.h"

// Gives the layer one 16-byte identifier type, compared byte by byte.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
// The members take 4 + 2 + 2 + 8 = 16 bytes, so there is no padding and memcmp in operator== sees
// only member bytes.
static_assert(sizeof(GUID) == 16, "GUID layout");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
