// The rows of macroblocks the slices of MPEG-1 and MPEG-2 pictures start on, read from start codes.
#include "platform/filters/ffmpeg/decoder/mpeg12_slice_rows.h"

#include <algorithm>

#include "platform/filters/ffmpeg/decoder/mpeg_start_codes.h"

namespace ffmpeg {
namespace {

constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kFirstSliceCode = 0x01;
constexpr uint8_t kLastSliceCode = 0xaf;
constexpr uint8_t kSequenceHeaderCode = 0xb3;
constexpr uint8_t kExtensionCode = 0xb5;
constexpr uint8_t kSequenceEndCode = 0xb7;
constexpr uint8_t kGroupStartCode = 0xb8;

// extension_start_code_identifier values.
constexpr int kSequenceExtension = 1;
constexpr int kPictureCodingExtension = 8;

constexpr int kFramePicture = 3;  // picture_structure: 1 and 2 are the top and bottom fields
// Taller pictures carry slice_vertical_position_extension after the slice start code.
constexpr int kTallestWithoutExtension = 2800;

// Whether an MPEG-2 slice's first macroblock is its row's first, from the bits after the slice
// start code (rest, left bytes): a slice_vertical_position_extension where `extended`,
// quantiser_scale_code, the optional intra_slice bits and extra information bytes, a zero
// extra_bit_slice, and then macroblock_address_increment, whose code for 1 (the first column) is
// the single bit 1; every other increment begins with a 0. A slice too short to tell is taken
// to start its row.
bool FirstMacroblockStartsRow(const uint8_t* rest, size_t left, bool extended) {
  const size_t bits = left * 8;
  auto bit = [&](size_t i) { return (rest[i / 8] >> (7 - i % 8)) & 1; };
  size_t at = (extended ? 3 : 0) + 5;
  if (at < bits && bit(at)) {
    // intra_slice_flag, intra_slice and seven reserved bits; then each extra_bit_slice 1 with
    // its byte of extra_information_slice.
    for (at += 9; at < bits && bit(at); at += 9) {
    }
  }
  ++at;  // the extra_bit_slice that is 0
  return at >= bits || bit(at);
}

}  // namespace

void Mpeg12SliceRows::Reset() {
  height_ = stream_height_;
  mpeg2_ = stream_mpeg2_;
  interlaced_ = false;
  field_ = false;
  open_field_ = 0;
  fields_in_packet_ = false;
  rows_.reset();
}

int Mpeg12SliceRows::PictureRows() const {
  const int height = std::max(height_, 0);
  // An interlaced sequence counts its rows in pairs of fields, each field half of them. Where no
  // sequence extension has said, the sequence is taken for progressive: the fewer rows.
  if (field_) return (height + 31) / 32;
  return interlaced_ ? 2 * ((height + 31) / 32) : (height + 15) / 16;
}

bool Mpeg12SliceRows::PictureCovered() const {
  const int rows = std::min(PictureRows(), kMaxRows);
  if (rows == 0) return true;
  if (!mpeg2_) return rows_[0];
  for (int row = 0; row < rows; ++row) {
    if (!rows_[static_cast<size_t>(row)]) return false;
  }
  return true;
}

bool Mpeg12SliceRows::Covered(const uint8_t* data, size_t size) {
  bool covered = true;
  bool in_picture = false;
  fields_in_packet_ = false;
  ForEachMpegStartCode(data, size, [&](uint8_t code, const uint8_t* rest, size_t left) {
    if (code >= kFirstSliceCode && code <= kLastSliceCode) {
      // Slices with no picture header before them in the packet (it was damaged) go on with
      // whatever picture the decoder had.
      if (!in_picture) {
        covered = false;
        return true;
      }
      int row = code - kFirstSliceCode;
      const bool extended = mpeg2_ && height_ > kTallestWithoutExtension;
      if (extended) {
        // slice_vertical_position_extension: the first three bits after the start code.
        if (left < 1) return true;
        row += (rest[0] >> 5) << 7;
      }
      // A slice that starts further along its row leaves the macroblocks before it to
      // concealment, which field pictures do not get.
      if (row < kMaxRows && (!mpeg2_ || FirstMacroblockStartsRow(rest, left, extended))) rows_.set(static_cast<size_t>(row));
      return true;
    }
    if (code == kExtensionCode) {
      if (left < 3) return true;
      const int id = rest[0] >> 4;
      if (id == kSequenceExtension) {
        // profile_and_level_indication (8 bits), progressive_sequence, chroma_format (2),
        // horizontal_size_extension (2), vertical_size_extension (2).
        mpeg2_ = true;
        interlaced_ = (rest[1] & 0x08) == 0;
        height_ = (height_ & 0xfff) | (((rest[2] >> 5) & 3) << 12);
      } else if (id == kPictureCodingExtension && in_picture) {
        // Four f_codes (16 bits), intra_dc_precision (2), picture_structure (2).
        const int structure = rest[2] & 3;
        field_ = structure != kFramePicture;
        fields_in_packet_ = fields_in_packet_ || field_;
        // libavcodec takes every other field picture for a second field, whatever its parity,
        // and waits for the second before it finishes the frame.
        if (open_field_ != 0 && (!field_ || structure == open_field_)) covered = false;
        open_field_ = field_ && open_field_ == 0 ? structure : 0;
      }
      return true;
    }
    if (code != kPictureStartCode && code != kSequenceHeaderCode && code != kSequenceEndCode &&
        code != kGroupStartCode) {
      return true;
    }
    // Each of these ends the picture before it.
    if (in_picture && !PictureCovered()) covered = false;
    in_picture = code == kPictureStartCode;
    field_ = false;
    rows_.reset();
    if (code == kSequenceHeaderCode && left >= 3) {
      // horizontal_size_value (12 bits), vertical_size_value (12); an extension may follow.
      height_ = ((rest[1] & 0x0f) << 8) | rest[2];
      mpeg2_ = false;
      interlaced_ = false;
    }
    return true;
  });
  if (in_picture && !PictureCovered()) covered = false;
  return covered;
}

}  // namespace ffmpeg
