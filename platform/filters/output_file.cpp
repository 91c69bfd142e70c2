// OutputFile over POSIX open, pwrite and ftruncate.
#include "platform/filters/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

HRESULT HresultFromOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return HresultFromWin32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return E_ACCESSDENIED;
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP: return HresultFromWin32(ERROR_INVALID_NAME);
    case ENOSPC:
    case EDQUOT: return HresultFromWin32(ERROR_DISK_FULL);
    case ENOMEM: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

HRESULT HresultFromWriteError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return HresultFromWin32(ERROR_DISK_FULL);
    default: return HresultFromWin32(ERROR_WRITE_FAULT);
  }
}

}  // namespace

HRESULT OutputFile::Open(const std::string& path, std::unique_ptr<OutputFile>* file) {
  file->reset();
  int fd;
  // Opened without blocking, so a pipe that nobody reads fails here (ENXIO) instead of
  // waiting for a reader for ever; writes block as usual afterwards.
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return HresultFromOpenError(errno);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    return HresultFromOpenError(error);
  }
  file->reset(new (std::nothrow) OutputFile(fd));
  if (!*file) {
    ::close(fd);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

OutputFile::~OutputFile() { ::close(fd_); }

HRESULT OutputFile::WriteAt(int64_t offset, const uint8_t* data, size_t size) {
  if (offset < 0) return E_INVALIDARG;
  while (size > 0) {
    const ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return HresultFromWriteError(errno);
    }
    if (written == 0) return HresultFromWin32(ERROR_WRITE_FAULT);
    data += written;
    size -= static_cast<size_t>(written);
    offset += written;
  }
  return S_OK;
}

HRESULT OutputFile::Truncate() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return HresultFromWriteError(errno);
  // An empty file is left alone: truncating one marks it on ext4 for a flush of every block
  // written later when it is closed, which made closing a 1 GB file take a fifth of a second.
  if (!S_ISREG(info.st_mode) || info.st_size == 0) return S_OK;
  int ret;
  do {
    ret = ::ftruncate(fd_, 0);
  } while (ret != 0 && errno == EINTR);
  return ret == 0 ? S_OK : HresultFromWriteError(errno);
}
