// File names arrive as UTF-16 and are opened as UTF-8. Surrogate pairs become one four-byte
// sequence; a lone surrogate, which names no file, becomes U+FFFD.
#pragma once

#include <string>

#include "platform/com/types.h"

// Null gives the empty string.
std::string Utf8FromWide(LPCWSTR text);
