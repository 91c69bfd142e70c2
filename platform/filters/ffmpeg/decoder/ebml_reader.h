// EbmlReader: the element headers and small values of an EBML file (Matroska, WebM), read at
// given offsets through a read-ahead window over a MovieFile, so that a walk over many small
// headers far apart costs few reads and none of the bytes between is looked at.
//
// An element is its id (one to four bytes, the length marker kept), its size (one to eight
// bytes, the marker taken off; all ones means the size is unknown) and its data. Every read
// says false when the bytes run past the end it is given or the file's, or the header is not
// one EBML allows (a first byte of zero); nothing is read past those ends.
//
// Borrows the file, which must outlive the reader. Not thread-safe; the opening thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/filters/ffmpeg/decoder/movie_file.h"

namespace ffmpeg {

struct EbmlElement {
  uint32_t id = 0;
  uint64_t start = 0;       // where the id begins
  uint64_t data = 0;        // where the data begins, after the size
  uint64_t size = 0;        // bytes of data; meaningless when unknown_size
  bool unknown_size = false;
  // Where the data ends; for an element of unknown size, the end given to Header.
  uint64_t end = 0;
};

class EbmlReader {
 public:
  // file_size: the file's size, past which nothing is read. window_bytes: how much is read
  // ahead at a time; a walk that steps over most of the file between headers wants little.
  EbmlReader(const MovieFile& file, uint64_t file_size, size_t window_bytes = kReadAhead);

  // Read ahead for a walk over headers a few kilobytes apart: one read per window, small enough
  // to stay in cache.
  static constexpr size_t kReadAhead = size_t{256} << 10;

  // The element whose header starts at offset, which ends no later than end (the end of its
  // parent). False when the header does not fit before end, is malformed, or a known size runs
  // past end.
  bool Header(uint64_t offset, uint64_t end, EbmlElement* element);
  // An unsigned integer element's value (zero to eight bytes).
  bool Unsigned(const EbmlElement& element, uint64_t* value);
  // A float element's value (zero, four or eight bytes).
  bool Float(const EbmlElement& element, double* value);
  // Points *data at size bytes at offset, valid until the next call; false past end or the file.
  bool Bytes(uint64_t offset, size_t size, uint64_t end, const uint8_t** data);

 private:
  const MovieFile& file_;
  const uint64_t file_size_;
  const size_t window_bytes_;
  std::vector<uint8_t> window_;
  uint64_t window_start_ = 0;
  size_t window_size_ = 0;  // bytes of window_ that hold the file's
};

// Reads a variable-length integer at p (at most available bytes): its length in bytes, or 0
// when malformed or cut. With keep_marker the length marker stays in the value (element ids).
size_t ReadEbmlVint(const uint8_t* p, size_t available, bool keep_marker, uint64_t* value);

}  // namespace ffmpeg
