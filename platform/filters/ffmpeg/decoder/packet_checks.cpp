// The per-codec packet checks of the index and the table that picks one by codec id.
#include "platform/filters/ffmpeg/decoder/packet_checks.h"

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/filters/ffmpeg/decoder/h264_leading_pictures.h"
#include "platform/filters/ffmpeg/decoder/h264_nal_reader.h"
#include "platform/filters/ffmpeg/decoder/hevc_nal_reader.h"
#include "platform/filters/ffmpeg/decoder/leading_b_pictures.h"
#include "platform/filters/ffmpeg/decoder/mpeg12_picture_reader.h"
#include "platform/filters/ffmpeg/decoder/mpeg4_vop_reader.h"

namespace ffmpeg {
namespace {

size_t ExtradataSize(const AVCodecParameters* par) {
  return par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0;
}

// The leading pictures of H.264 open GOPs, like HEVC's RASL pictures, are never seen by a
// decoder that starts at their key packet.
class H264Check : public PacketCheck {
 public:
  H264Check(std::unique_ptr<H264LeadingPictures> leading, NalFraming framing)
      : leading_(std::move(leading)), framing_(framing) {}

  void Mark(const uint8_t* data, size_t size, IndexedPacket* p) override {
    p->skipped_from_key = leading_->IsLeading(data, size, p->key);
    p->late_recovery = p->key && H264RecoveryFrameCount(data, size, framing_) > 0;
    if (p->key) after_idr_ = IsIdrH264Packet(data, size, framing_);
  }

  bool MarksTimedStreams() const override { return false; }
  // After an IDR no packet is a leading picture, and only key packets have a recovery point.
  bool NeedsPacketsAfterKey() const override { return !after_idr_; }
  // What a key packet is marked by comes before its first slice, or at the start of that
  // slice's header: the parameter sets and SEI messages (recovery point) that precede it, its
  // type, and the picture order count the parser reads from its header, then stops.
  size_t KeyBytesNeeded(uint8_t* data, size_t have, size_t size) const override {
    const int64_t found = H264FirstSliceOffset(data, have, framing_);
    if (found < 0 || static_cast<uint64_t>(found) + kSliceHeaderBytes > have) return size;
    const auto slice = static_cast<size_t>(found);
    if (framing_.length_size > 0) {
      // The slice's length is cut to the bytes there are of it, which its length field must hold.
      const auto length_size = static_cast<size_t>(framing_.length_size);
      const uint64_t cut = have - slice;
      if (cut >> (8 * length_size) != 0) return size;
      for (size_t i = 0; i < length_size; ++i) data[slice - 1 - i] = static_cast<uint8_t>(cut >> (8 * i));
    }
    return have;
  }

 private:
  // More than the longest slice header up to and including its reference picture marking.
  static constexpr size_t kSliceHeaderBytes = 1024;

  std::unique_ptr<H264LeadingPictures> leading_;
  NalFraming framing_;
  bool after_idr_ = false;  // the latest key packet marked is an IDR
};

class HevcCheck : public PacketCheck {
 public:
  explicit HevcCheck(NalFraming framing) : framing_(framing) {}

  void Mark(const uint8_t* data, size_t size, IndexedPacket* p) override {
    p->skipped_from_key = IsRaslHevcPacket(data, size, framing_);
  }

  bool MarksTimedStreams() const override { return false; }

 private:
  NalFraming framing_;
};

// MPEG-1/2 B-pictures a start at the key picture before them skips.
class Mpeg12Check : public PacketCheck {
 public:
  void Mark(const uint8_t* data, size_t size, IndexedPacket* p) override {
    const Mpeg12Headers headers = ReadMpeg12Headers(data, size);
    p->skipped_from_key = leading_b_.IsSkipped(p->key, headers.type, headers.group);
  }

  bool MarksTimedStreams() const override { return false; }

 private:
  LeadingBPictures leading_b_;
};

// MPEG-4 Part 2 packets may hold no picture, or two (packed B-frames).
class Mpeg4Check : public PacketCheck {
 public:
  explicit Mpeg4Check(const AVCodecParameters* par) : vops_(par->extradata, ExtradataSize(par)) {}

  void Mark(const uint8_t* data, size_t size, IndexedPacket* p) override {
    // The B-picture packed into a key packet is shown before the key picture and refers to the
    // one before it, which a start at the key has not got: what comes out for the next packet
    // is missing then.
    const Mpeg4VopReader::Vops read = vops_.Read(data, size);
    p->placeholder = read.count == 1 && !read.first_coded;
    // A packet without a VOP (headers only, or what a cut left of another file) codes no
    // picture, and neither does a placeholder in a stream no packet of which has held two VOPs
    // so far (the parser of a raw stream splits packed VOPs apart): there is no packed picture
    // for it to give out, and the decoder gives nothing out for it.
    if (read.count == 0 || (p->placeholder && !packed_)) p->discard = true;
    // A placeholder the container flags as a key packet (an uncoded I-VOP after a key packet
    // with a packed B-picture) is no place to start decoding: it codes nothing.
    if (p->placeholder) p->key = false;
    p->skipped_from_key = after_packed_key_;
    after_packed_key_ = p->key && read.count > 1;
    packed_ = packed_ || read.count > 1;
    // A placeholder holds no picture of its own to count.
    if (!p->placeholder && leading_b_.IsSkipped(p->key, read.first_type, GroupHeader::kNone))
      p->skipped_from_key = true;
  }

  // A decoder decodes nothing without a layer header, in the decoder configuration or the
  // stream; where none has come, it takes its defaults.
  bool NeedsSetup() const override { return true; }
  bool SetUp() const override { return vops_.has_layer(); }
  bool packed_pictures() const override { return packed_; }

 private:
  Mpeg4VopReader vops_;
  LeadingBPictures leading_b_;
  bool after_packed_key_ = false;  // the packet before was a key packet holding two pictures
  bool packed_ = false;
};

using CheckMaker = PacketCheck* (*)(const AVCodecParameters* par, NalFraming framing);

PacketCheck* MakeH264(const AVCodecParameters* par, NalFraming framing) {
  std::unique_ptr<H264LeadingPictures> leading = H264LeadingPictures::Create(par, framing);
  return leading ? new (std::nothrow) H264Check(std::move(leading), framing) : nullptr;
}
PacketCheck* MakeHevc(const AVCodecParameters*, NalFraming framing) { return new (std::nothrow) HevcCheck(framing); }
PacketCheck* MakeMpeg12(const AVCodecParameters*, NalFraming) { return new (std::nothrow) Mpeg12Check(); }
PacketCheck* MakeMpeg4(const AVCodecParameters* par, NalFraming) { return new (std::nothrow) Mpeg4Check(par); }

struct CodecCheck {
  AVCodecID codec;
  CheckMaker make;
};

constexpr CodecCheck kChecks[] = {
    {AV_CODEC_ID_H264, MakeH264},
    {AV_CODEC_ID_HEVC, MakeHevc},
    {AV_CODEC_ID_MPEG1VIDEO, MakeMpeg12},
    {AV_CODEC_ID_MPEG2VIDEO, MakeMpeg12},
    {AV_CODEC_ID_MPEG4, MakeMpeg4},
};

}  // namespace

DecoderStatus NewPacketCheck(const AVCodecParameters* parameters, NalFraming framing,
                             std::unique_ptr<PacketCheck>* check) {
  check->reset();
  for (const CodecCheck& entry : kChecks) {
    if (entry.codec != parameters->codec_id) continue;
    check->reset(entry.make(parameters, framing));
    return *check ? DecoderStatus::kOk : DecoderStatus::kOutOfMemory;
  }
  return DecoderStatus::kOk;
}

}  // namespace ffmpeg
