// EBML element headers and values, read through a read-ahead window over the file.
#include "platform/filters/ffmpeg/decoder/ebml_reader.h"

#include <algorithm>
#include <cstring>

namespace ffmpeg {
namespace {

// Longest element header: a four-byte id and an eight-byte size.
constexpr size_t kMaxHeaderBytes = 12;

}  // namespace

size_t ReadEbmlVint(const uint8_t* p, size_t available, bool keep_marker, uint64_t* value) {
  if (available == 0 || p[0] == 0) return 0;
  size_t length = 1;
  uint8_t mask = 0x80;
  while (!(p[0] & mask)) {
    mask >>= 1;
    ++length;
  }
  if (length > available) return 0;
  uint64_t v = keep_marker ? p[0] : (p[0] & (mask - 1));
  for (size_t i = 1; i < length; ++i) v = (v << 8) | p[i];
  *value = v;
  return length;
}

EbmlReader::EbmlReader(const MovieFile& file, uint64_t file_size, size_t window_bytes)
    : file_(file), file_size_(file_size), window_bytes_(std::max<size_t>(window_bytes, kMaxHeaderBytes)) {}

bool EbmlReader::Bytes(uint64_t offset, size_t size, uint64_t end, const uint8_t** data) {
  end = std::min(end, file_size_);
  if (offset > end || size > end - offset) return false;
  if (offset >= window_start_ && offset - window_start_ <= window_size_ &&
      size <= window_size_ - (offset - window_start_)) {
    *data = window_.data() + (offset - window_start_);
    return true;
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(size, window_bytes_), file_size_ - offset));
  if (window_.size() < want) window_.resize(want);
  window_size_ = 0;
  if (!file_.Read(offset, window_.data(), want)) return false;
  window_start_ = offset;
  window_size_ = want;
  *data = window_.data();
  return true;
}

bool EbmlReader::Header(uint64_t offset, uint64_t end, EbmlElement* element) {
  end = std::min(end, file_size_);
  if (offset >= end) return false;
  const size_t available = static_cast<size_t>(std::min<uint64_t>(kMaxHeaderBytes, end - offset));
  const uint8_t* p = nullptr;
  if (!Bytes(offset, available, end, &p)) return false;
  uint64_t id = 0;
  const size_t id_length = ReadEbmlVint(p, available, true, &id);
  if (id_length == 0 || id_length > 4) return false;
  uint64_t size = 0;
  const size_t size_length = ReadEbmlVint(p + id_length, available - id_length, false, &size);
  if (size_length == 0) return false;
  element->id = static_cast<uint32_t>(id);
  element->start = offset;
  element->data = offset + id_length + size_length;
  element->unknown_size = size == (uint64_t{1} << (7 * size_length)) - 1;
  if (element->unknown_size) {
    element->size = 0;
    element->end = end;
    return true;
  }
  if (element->data > end || size > end - element->data) return false;
  element->size = size;
  element->end = element->data + size;
  return true;
}

bool EbmlReader::Unsigned(const EbmlElement& element, uint64_t* value) {
  if (element.unknown_size || element.size > 8) return false;
  const uint8_t* p = nullptr;
  if (!Bytes(element.data, static_cast<size_t>(element.size), element.end, &p)) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < element.size; ++i) v = (v << 8) | p[i];
  *value = v;
  return true;
}

bool EbmlReader::Float(const EbmlElement& element, double* value) {
  if (element.unknown_size || (element.size != 0 && element.size != 4 && element.size != 8)) return false;
  uint64_t bits = 0;
  if (!Unsigned(element, &bits)) return false;
  if (element.size == 0) {
    *value = 0;
  } else if (element.size == 4) {
    float f = 0;
    const auto b = static_cast<uint32_t>(bits);
    std::memcpy(&f, &b, sizeof f);
    *value = f;
  } else {
    std::memcpy(value, &bits, sizeof *value);
  }
  return true;
}

}  // namespace ffmpeg
