// Reads of a movie file at given offsets.
#include "platform/filters/ffmpeg/decoder/movie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ffmpeg {

MovieFile::MovieFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

MovieFile::~MovieFile() {
  if (fd_ >= 0) close(fd_);
}

bool MovieFile::Size(uint64_t* size) const {
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0 || info.st_size < 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool MovieFile::Read(uint64_t offset, uint8_t* data, size_t size) const {
  if (fd_ < 0) return false;
  while (size > 0) {
    const ssize_t got = pread(fd_, data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace ffmpeg
