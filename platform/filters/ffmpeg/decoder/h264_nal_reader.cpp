// NAL unit headers of H.264 packets, read in either framing, to find non-reference and IDR packets.
#include "platform/filters/ffmpeg/decoder/h264_nal_reader.h"

namespace ffmpeg {
namespace {

// NAL unit types (the low five bits of the header byte).
constexpr int kSliceNonIdr = 1;
constexpr int kSliceIdr = 5;
constexpr int kSei = 6;
constexpr int kAccessUnitDelimiter = 9;
constexpr int kFiller = 12;

// What the units of a packet amount to so far.
struct Verdict {
  bool slice = false;  // a non-reference slice was seen
  bool keep = false;   // some unit makes the packet needed
};

bool Judge(uint8_t header, void* state) {
  Verdict* verdict = static_cast<Verdict*>(state);
  const int type = header & 0x1f;
  const int ref_idc = (header >> 5) & 3;
  if (header & 0x80) {
    verdict->keep = true;  // forbidden bit: damaged
  } else if (type >= kSliceNonIdr && type <= kSliceIdr) {
    // Slices, data partitions included. An IDR slice is always a reference; one marked 0 is
    // damaged.
    if (ref_idc != 0 || type == kSliceIdr) verdict->keep = true;
    verdict->slice = true;
  } else if (type != kSei && type != kAccessUnitDelimiter && type != kFiller) {
    verdict->keep = true;
  }
  return true;
}

// The first slice's type, or -1 (-2 once a forbidden bit is seen before it).
bool FirstSlice(uint8_t header, void* state) {
  int* type = static_cast<int*>(state);
  if (header & 0x80) {
    *type = -2;
    return false;
  }
  const int t = header & 0x1f;
  if (t < kSliceNonIdr || t > kSliceIdr) return true;
  *type = t;
  return false;
}

// The bits of a unit's payload, emulation prevention bytes (00 00 03) taken out, most
// significant first.
class RbspReader {
 public:
  RbspReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // n bits (at most 31), or -1 past the end.
  int Bits(int n) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
      if (left_ == 0 && !NextByte()) return -1;
      --left_;
      value = (value << 1) | ((current_ >> left_) & 1);
    }
    return value;
  }
  // Exp-Golomb ue(v); -1 when longer than 31 bits or cut.
  int64_t Golomb() {
    int zeros = 0;
    for (int bit; (bit = Bits(1)) != 1; ++zeros) {
      if (bit < 0 || zeros >= 31) return -1;
    }
    const int rest = Bits(zeros);
    return rest < 0 ? -1 : (int64_t{1} << zeros) - 1 + rest;
  }
  // At a byte boundary: whether anything but the stop bit's byte is left.
  bool MoreData() const { return left_ == 0 && at_ < size_ && !(at_ + 1 == size_ && data_[at_] == 0x80); }

 private:
  bool NextByte() {
    if (at_ < size_ && zeros_ >= 2 && data_[at_] == 3) {
      zeros_ = 0;
      ++at_;
    }
    if (at_ >= size_) return false;
    current_ = data_[at_++];
    zeros_ = current_ == 0 ? zeros_ + 1 : 0;
    left_ = 8;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int zeros_ = 0;  // zero bytes just read
  uint8_t current_ = 0;
  int left_ = 0;   // bits of current_ not read yet
};

constexpr int kRecoveryPointPayload = 6;

// Looks for a recovery point message in each SEI unit; the count stays -1 without one.
bool FindRecoveryPoint(const uint8_t* unit, size_t size, void* state) {
  int* count = static_cast<int*>(state);
  if (size < 2 || (unit[0] & 0x1f) != kSei) return true;
  while (size > 1 && unit[size - 1] == 0) --size;  // zero bytes of the next start code
  RbspReader rbsp(unit + 1, size - 1);
  while (rbsp.MoreData()) {
    // A type and a size are each a run of 0xff bytes and one more byte; a damaged unit's run
    // may be millions of bytes long, whose sum an int does not hold.
    int64_t type = 0;
    int byte;
    while ((byte = rbsp.Bits(8)) == 0xff) type += 255;
    if (byte < 0) return false;
    type += byte;
    int64_t length = 0;
    while ((byte = rbsp.Bits(8)) == 0xff) length += 255;
    if (byte < 0) return false;
    length += byte;
    if (type == kRecoveryPointPayload) {
      const int64_t frames = rbsp.Golomb();
      if (frames >= 0 && frames <= 0xffff) *count = static_cast<int>(frames);
      return false;
    }
    for (int64_t i = 0; i < length; ++i) {
      if (rbsp.Bits(8) < 0) return false;
    }
  }
  return true;
}

}  // namespace

NalFraming H264FramingOf(const uint8_t* extradata, size_t size) {
  NalFraming framing;
  // avcC: version 1, profile, compatibility, level, then six reserved bits and the length size
  // minus one.
  if (extradata && size >= 7 && extradata[0] == 1) framing.length_size = (extradata[4] & 3) + 1;
  return framing;
}

bool IsNonReferenceH264Packet(const uint8_t* data, size_t size, NalFraming framing) {
  Verdict verdict;
  return VisitNalUnits(data, size, framing, Judge, &verdict) && verdict.slice && !verdict.keep;
}

int H264RecoveryFrameCount(const uint8_t* data, size_t size, NalFraming framing) {
  int count = -1;
  VisitNalUnitBytes(data, size, framing, FindRecoveryPoint, &count);
  return count;
}

int64_t H264FirstSliceOffset(const uint8_t* data, size_t size, NalFraming framing) {
  if (!data || framing.length_size < 0 || framing.length_size > 4) return -1;
  if (framing.length_size > 0) {
    // The units are walked here rather than by VisitNalUnits, which refuses the slice whose
    // length runs past these bytes.
    const auto length_size = static_cast<size_t>(framing.length_size);
    size_t at = 0;
    while (size - at > length_size) {
      size_t length = 0;
      for (size_t i = 0; i < length_size; ++i) length = (length << 8) | data[at + i];
      at += length_size;
      if (length == 0 || (data[at] & 0x80)) return -1;
      const int type = data[at] & 0x1f;
      if (type >= kSliceNonIdr && type <= kSliceIdr) return static_cast<int64_t>(at);
      if (length > size - at) return -1;
      at += length;
    }
    return -1;
  }
  struct Search {
    const uint8_t* data;
    int64_t offset = -1;
  } search{data};
  const auto visit = [](const uint8_t* unit, size_t, void* state) {
    Search* s = static_cast<Search*>(state);
    if (unit[0] & 0x80) return false;
    const int type = unit[0] & 0x1f;
    if (type < kSliceNonIdr || type > kSliceIdr) return true;
    s->offset = unit - s->data;
    return false;
  };
  VisitNalUnitBytes(data, size, framing, visit, &search);
  return search.offset;
}

bool IsIdrH264Packet(const uint8_t* data, size_t size, NalFraming framing) {
  int type = -1;
  return VisitNalUnits(data, size, framing, FirstSlice, &type) && type == kSliceIdr;
}

}  // namespace ffmpeg
