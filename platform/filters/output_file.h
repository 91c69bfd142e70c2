// OutputFile: a file opened for writing by name, written at byte offsets, closed when the
// object goes. Opening creates the file or empties an existing one; the directory it goes in
// must exist already (it is never created).
//
// Status codes, from the system's error numbers:
//   open   missing directory, or a path component that is not a directory
//              -> HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
//          no permission, read-only file or file system -> E_ACCESSDENIED
//          the path names a directory, a name too long or a link loop
//              -> HRESULT_FROM_WIN32(ERROR_INVALID_NAME)
//          no room for a new file -> HRESULT_FROM_WIN32(ERROR_DISK_FULL)
//          anything else (a pipe nobody reads, say: opening never waits) -> E_FAIL
//   write  no room (ENOSPC, EDQUOT, EFBIG) -> HRESULT_FROM_WIN32(ERROR_DISK_FULL)
//          anything else -> HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)
//
// Threads: not thread-safe; the owner serialises calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/hresult.h"

class OutputFile {
 public:
  // S_OK and *file set, or the failure above and *file null.
  static HRESULT Open(const std::string& path, std::unique_ptr<OutputFile>* file);

  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes all size bytes at offset, going on after short writes and interruptions. A write
  // that makes no progress is a write fault, so a device that takes nothing never hangs it.
  HRESULT WriteAt(int64_t offset, const uint8_t* data, size_t size);
  // Empties a regular file again; anything else (a device, a pipe) is left as it is.
  HRESULT Truncate();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}

  const int fd_;
};
