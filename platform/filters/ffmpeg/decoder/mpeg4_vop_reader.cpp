// MPEG-4 Part 2 layer and VOP headers, read only as far as the VOP's coded flag.
#include "platform/filters/ffmpeg/decoder/mpeg4_vop_reader.h"

#include "platform/filters/ffmpeg/decoder/mpeg_start_codes.h"

namespace ffmpeg {
namespace {

constexpr uint8_t kVopStartCode = 0xb6;
constexpr uint8_t kFirstLayerStartCode = 0x20;  // video_object_layer_start_code: 0x20-0x2f
constexpr uint8_t kLastLayerStartCode = 0x2f;
constexpr int kExtendedPar = 15;
constexpr int kGrayscaleShape = 3;

// vop_coding_type, the first two bits after the start code: I, P, B, S (sprite).
PictureType VopType(int coding_type) {
  switch (coding_type) {
    case 0:
      return PictureType::kIntra;
    case 2:
      return PictureType::kBidirectional;
    default:
      return PictureType::kPredicted;
  }
}

// Most significant bit first; reading past the end marks the reader as overrun.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t Bits(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      if (bit_ >= size_ * 8) {
        overrun_ = true;
        return 0;
      }
      value = (value << 1) | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
      ++bit_;
    }
    return value;
  }
  void Skip(int n) {
    for (int i = 0; i < n; ++i) Bits(1);
  }
  bool overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t bit_ = 0;
  bool overrun_ = false;
};

// The width of vop_time_increment from a video object layer header (the bytes after its start
// code), or 0 when it cannot be read.
int TimeIncrementBits(const uint8_t* data, size_t size) {
  BitReader bits(data, size);
  bits.Bits(1);  // random_accessible_vol
  bits.Bits(8);  // video_object_type_indication
  int verid = 1;
  if (bits.Bits(1)) {  // is_object_layer_identifier
    verid = static_cast<int>(bits.Bits(4));
    bits.Bits(3);  // video_object_layer_priority
  }
  if (bits.Bits(4) == kExtendedPar) bits.Skip(16);  // par_width, par_height
  if (bits.Bits(1)) {                               // vol_control_parameters
    bits.Bits(3);                                   // chroma_format, low_delay
    if (bits.Bits(1)) bits.Skip(79);                // vbv_parameters with their markers
  }
  const uint32_t shape = bits.Bits(2);
  if (shape == kGrayscaleShape && verid != 1) bits.Bits(4);  // video_object_layer_shape_extension
  if (bits.Bits(1) != 1) return 0;                           // marker
  const uint32_t resolution = bits.Bits(16);
  if (bits.Bits(1) != 1 || bits.overrun() || resolution == 0) return 0;
  int width = 1;
  while ((resolution - 1) >> width) ++width;
  return width;
}

// Whether a VOP header (the bytes after its start code) says it codes a picture; true when it
// cannot be read.
bool VopCoded(const uint8_t* data, size_t size, int time_increment_bits) {
  if (time_increment_bits <= 0) return true;
  BitReader bits(data, size);
  bits.Bits(2);  // vop_coding_type
  for (int seconds = 0; bits.Bits(1) == 1; ++seconds) {  // modulo_time_base
    if (bits.overrun() || seconds > 64) return true;
  }
  if (bits.Bits(1) != 1) return true;  // marker
  bits.Bits(time_increment_bits);
  if (bits.Bits(1) != 1) return true;  // marker
  const bool coded = bits.Bits(1) == 1;
  return coded || bits.overrun();
}

}  // namespace

Mpeg4VopReader::Mpeg4VopReader(const uint8_t* extradata, size_t size) { Read(extradata, size); }

Mpeg4VopReader::Vops Mpeg4VopReader::Read(const uint8_t* data, size_t size) {
  Vops vops;
  ForEachMpegStartCode(data, size, [this, &vops](uint8_t code, const uint8_t* rest, size_t left) {
    if (code >= kFirstLayerStartCode && code <= kLastLayerStartCode) {
      has_layer_ = true;
      const int width = TimeIncrementBits(rest, left);
      if (width > 0) time_increment_bits_ = width;
    } else if (code == kVopStartCode && vops.count++ == 0) {
      vops.first_coded = VopCoded(rest, left, time_increment_bits_);
      if (left > 0) vops.first_type = VopType(rest[0] >> 6);
    }
    return true;
  });
  return vops;
}

}  // namespace ffmpeg
