// MovieFile: a movie file opened read-only for reads at given offsets, beside the demuxer's own
// reading of it: the index reads an MP4's sample tables (mp4_sample_tables.h), a Matroska file's
// block headers (matroska_blocks.h) and the bytes of key packets whose place the container's
// index names (index_builder.h) this way.
//
// Owns its descriptor, closed by the destructor. Reads may be made from several threads at once
// (each one a positioned read); the object is made and destroyed on one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ffmpeg {

class MovieFile {
 public:
  // Opens the file at path (a plain path); a file that cannot be opened fails every read.
  explicit MovieFile(const std::string& path);
  ~MovieFile();
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;

  // The file's size in bytes; false when it cannot be had.
  bool Size(uint64_t* size) const;
  // Reads exactly size bytes at offset into data; false at the end of the file or on an error.
  bool Read(uint64_t offset, uint8_t* data, size_t size) const;

 private:
  int fd_;
};

}  // namespace ffmpeg
