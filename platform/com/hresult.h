// Status codes with the platform's real values, and their names for logs and Java messages.
#pragma once

#include "platform/com/types.h"

// Builds status codes from unsigned bit patterns, so the constants can be written as the
// hexadecimal values seen in logs. The top bit marks failure: 0x80004005 becomes a negative
// HRESULT that FAILED catches, while 0x00040237 stays positive and counts as success. Methods
// return these codes directly, and the two functions at the end turn a code into text for
// messages.
constexpr HRESULT MakeHresult(uint32_t value) { return static_cast<HRESULT>(value); }

// Generic COM results.
constexpr HRESULT S_OK = 0;
// A success code, so FAILED does not catch it. IsEqual, IsRunning and CoRevokeClassEntry use it
// for a plain no, and a caller that needs the answer must compare with S_OK.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
// Codes starting 0x8007 carry a Win32 error in the low 16 bits: this one equals
// HresultFromWin32(ERROR_ACCESS_DENIED), 5 giving 0x80070005.
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
constexpr HRESULT E_HANDLE = MakeHresult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0);
// CoInitializeEx counts no join when it answers this, so the caller must not balance it with
// CoUninitialize.
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106);
// The running object table's answer when no equal moniker is registered; an item moniker's
// BindToObject reports the same case as MK_E_NOOBJECT.
constexpr HRESULT MK_E_UNAVAILABLE = MakeHresult(0x800401E3);
constexpr HRESULT MK_E_NOOBJECT = MakeHresult(0x800401E5);
constexpr HRESULT MK_E_NOSTORAGE = MakeHresult(0x800401ED);
// The top bit is clear, so this is a success: Register has stored the entry and its cookie still
// has to be revoked.
constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = MakeHresult(0x000401E7);

// Win32 errors as HRESULTs (FACILITY_WIN32).
constexpr HRESULT HresultFromWin32(uint32_t error) {
  return error == 0 ? S_OK : MakeHresult((error & 0x0000FFFFu) | 0x80070000u);
}
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_ARITHMETIC_OVERFLOW = 534;

// Media-graph results.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHresult(0x80040200);
constexpr HRESULT VFW_E_INVALIDSUBTYPE = MakeHresult(0x80040201);
constexpr HRESULT VFW_E_NEED_OWNER = MakeHresult(0x80040202);
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = MakeHresult(0x80040203);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHresult(0x80040204);
constexpr HRESULT VFW_E_FILTER_ACTIVE = MakeHresult(0x80040205);
constexpr HRESULT VFW_E_NO_TYPES = MakeHresult(0x80040206);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHresult(0x80040207);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHresult(0x80040208);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHresult(0x80040209);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHresult(0x8004020A);
constexpr HRESULT VFW_E_RUNTIME_ERROR = MakeHresult(0x8004020B);
constexpr HRESULT VFW_E_BUFFER_NOTSET = MakeHresult(0x8004020C);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeHresult(0x8004020D);
constexpr HRESULT VFW_E_BADALIGN = MakeHresult(0x8004020E);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeHresult(0x8004020F);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeHresult(0x80040210);
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHresult(0x80040211);
constexpr HRESULT VFW_E_SIZENOTSET = MakeHresult(0x80040212);
constexpr HRESULT VFW_E_NO_CLOCK = MakeHresult(0x80040213);
constexpr HRESULT VFW_E_NO_SINK = MakeHresult(0x80040214);
constexpr HRESULT VFW_E_NO_INTERFACE = MakeHresult(0x80040215);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHresult(0x80040216);
constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHresult(0x80040217);
constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHresult(0x80040218);
constexpr HRESULT VFW_E_CHANGING_FORMAT = MakeHresult(0x80040219);
// The values jump here from 0x80040219 to 0x80040223, so a code cannot be worked out from its
// place in the list.
constexpr HRESULT VFW_E_STATE_CHANGED = MakeHresult(0x80040223);
constexpr HRESULT VFW_E_NOT_STOPPED = MakeHresult(0x80040224);
constexpr HRESULT VFW_E_NOT_PAUSED = MakeHresult(0x80040225);
constexpr HRESULT VFW_E_NOT_RUNNING = MakeHresult(0x80040226);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHresult(0x80040227);
constexpr HRESULT VFW_E_START_TIME_AFTER_END = MakeHresult(0x80040228);
constexpr HRESULT VFW_E_INVALID_RECT = MakeHresult(0x80040229);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHresult(0x8004022A);
constexpr HRESULT VFW_E_SAMPLE_REJECTED = MakeHresult(0x8004022B);
constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = MakeHresult(0x8004022C);
constexpr HRESULT VFW_E_DUPLICATE_NAME = MakeHresult(0x8004022D);
// Shares its low bits with VFW_E_DUPLICATE_NAME and differs only in the top bit, so it passes as
// success.
constexpr HRESULT VFW_S_DUPLICATE_NAME = MakeHresult(0x0004022D);
constexpr HRESULT VFW_E_TIMEOUT = MakeHresult(0x8004022E);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = MakeHresult(0x8004022F);
constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = MakeHresult(0x80040230);
constexpr HRESULT VFW_E_CIRCULAR_GRAPH = MakeHresult(0x80040231);
// A success code: code that tests only FAILED treats it like S_OK.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = MakeHresult(0x00040237);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = MakeHresult(0x80040240);
constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = MakeHresult(0x80040241);
constexpr HRESULT VFW_S_PARTIAL_RENDER = MakeHresult(0x00040242);
constexpr HRESULT VFW_E_FILE_TOO_SHORT = MakeHresult(0x80040243);
constexpr HRESULT VFW_E_INVALID_FILE_VERSION = MakeHresult(0x80040244);
constexpr HRESULT VFW_E_INVALID_CLSID = MakeHresult(0x80040247);
// Not the same code as VFW_E_INVALIDMEDIATYPE (0x80040200), despite the similar name; a comparison
// with one misses the other.
constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = MakeHresult(0x80040248);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHresult(0x80040249);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeHresult(0x80040251);
constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = MakeHresult(0x80040252);
constexpr HRESULT VFW_E_NO_DECOMPRESSOR = MakeHresult(0x80040255);
constexpr HRESULT VFW_E_UNSUPPORTED_VIDEO = MakeHresult(0x8004025D);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHresult(0x8004025F);
constexpr HRESULT VFW_E_NO_TIME_FORMAT = MakeHresult(0x80040261);
constexpr HRESULT VFW_E_BUFFER_UNDERFLOW = MakeHresult(0x80040264);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = MakeHresult(0x80040265);
constexpr HRESULT VFW_S_CANT_CUE = MakeHresult(0x00040268);
constexpr HRESULT VFW_S_NO_STOP_TIME = MakeHresult(0x00040270);
// Also a success code, so a loop that stops only on FAILED would run past the end of the items.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHresult(0x00040103);

// The code's symbolic name ("E_FAIL", "VFW_E_TYPE_NOT_ACCEPTED"), or null when the table has
// none. The string is static.
const char* HresultName(HRESULT hr);

// The name when known, otherwise "0x" and eight hexadecimal digits; never null.
const char* HresultToString(HRESULT hr, char (&scratch)[16]);
