// The MPEG-4 Part 2 header reader on hand-made layer and VOP headers: VOPs counted, coded and
// uncoded VOPs told apart once a layer header gives the time increment's width, and headers
// that are cut or missing taken for coded pictures.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/filters/ffmpeg/decoder/mpeg4_vop_reader.h"

namespace ffmpeg {
namespace {

using Bytes = std::vector<uint8_t>;

// Bits written most significant first.
class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  Bytes Done() {
    while (used_ % 8 != 0) Put(1, 1);  // stuffing
    return bytes_;
  }

 private:
  Bytes bytes_;
  int used_ = 0;
};

Bytes StartCode(uint8_t code) { return {0, 0, 1, code}; }

Bytes Concat(std::vector<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A layer header with the given time increment resolution, with or without the optional parts
// that come before it.
Bytes Layer(uint32_t resolution, bool optional_parts) {
  BitWriter w;
  w.Put(0, 1).Put(1, 8);  // random_accessible_vol, simple object type
  if (optional_parts) {
    w.Put(1, 1).Put(2, 4).Put(1, 3);    // layer identifier: verid 2, priority 1
    w.Put(15, 4).Put(12, 8).Put(11, 8); // extended pixel aspect ratio
    w.Put(1, 1).Put(1, 2).Put(0, 1);    // control parameters: 4:2:0, not low delay
    w.Put(1, 1);                        // vbv parameters: 79 bits with markers
    for (int i = 0; i < 79; ++i) w.Put(1, 1);
  } else {
    w.Put(0, 1).Put(1, 4).Put(0, 1);
  }
  w.Put(0, 2).Put(1, 1).Put(resolution, 16).Put(1, 1);  // rectangular, marker, resolution, marker
  w.Put(0, 1);                                          // fixed_vop_rate
  return Concat({StartCode(0x20), w.Done()});
}

// A VOP header: type, seconds of modulo time base, time increment of `bits` bits, coded flag.
Bytes Vop(int type, int seconds, int bits, bool coded) {
  BitWriter w;
  w.Put(static_cast<uint32_t>(type), 2);
  for (int i = 0; i < seconds; ++i) w.Put(1, 1);
  w.Put(0, 1).Put(1, 1).Put(1, bits).Put(1, 1).Put(coded ? 1 : 0, 1);
  if (coded) w.Put(0x5a5a, 16);
  return Concat({StartCode(0xb6), w.Done()});
}

TEST(Mpeg4VopReaderTest, Read_CountsVopsAndTellsUncodedOnes) {
  // Resolution 25 takes 5 bits, 30000 takes 15, 1 takes 1.
  const struct {
    const char* name;
    uint32_t resolution;
    int bits;
    bool optional_parts;
  } layers[] = {{"25", 25, 5, false}, {"30000_with_optional_parts", 30000, 15, true}, {"1", 1, 1, false}};
  for (const auto& l : layers) {
    const Bytes config = Layer(l.resolution, l.optional_parts);
    Mpeg4VopReader reader(config.data(), config.size());
    const struct {
      const char* name;
      Bytes packet;
      int count;
      bool first_coded;
      PictureType first_type;
    } packets[] = {
        {"coded P", Vop(1, 0, l.bits, true), 1, true, PictureType::kPredicted},
        {"uncoded P", Vop(1, 0, l.bits, false), 1, false, PictureType::kPredicted},
        {"uncoded I after two seconds", Vop(0, 2, l.bits, false), 1, false, PictureType::kIntra},
        {"packed P and B", Concat({Vop(1, 0, l.bits, true), Vop(2, 0, l.bits, true)}), 2, true,
         PictureType::kPredicted},
        {"B", Vop(2, 0, l.bits, true), 1, true, PictureType::kBidirectional},
        {"sprite", Vop(3, 0, l.bits, true), 1, true, PictureType::kPredicted},
        {"no VOP", StartCode(0xb2), 0, true, PictureType::kNone},
    };
    for (const auto& p : packets) {
      const Mpeg4VopReader::Vops vops = reader.Read(p.packet.data(), p.packet.size());
      EXPECT_EQ(vops.count, p.count) << l.name << ": " << p.name;
      EXPECT_EQ(vops.first_coded, p.first_coded) << l.name << ": " << p.name;
      EXPECT_EQ(vops.first_type, p.first_type) << l.name << ": " << p.name;
    }
  }
}

TEST(Mpeg4VopReaderTest, Read_TakesTheLayerHeaderFromTheStreamWhenTheConfigurationHasNone) {
  Mpeg4VopReader reader(nullptr, 0);
  const Bytes uncoded = Vop(1, 0, 5, false);
  // Without a layer header the width is unknown: the VOP is taken to code a picture.
  EXPECT_TRUE(reader.Read(uncoded.data(), uncoded.size()).first_coded);
  EXPECT_FALSE(reader.has_layer());
  const Bytes key = Concat({Layer(25, false), Vop(0, 0, 5, true)});
  EXPECT_EQ(reader.Read(key.data(), key.size()).count, 1);
  EXPECT_TRUE(reader.has_layer());
  EXPECT_FALSE(reader.Read(uncoded.data(), uncoded.size()).first_coded);
  // A layer header in the configuration is one from the start, even one that cannot be read.
  const Bytes config = Layer(25, false);
  EXPECT_TRUE(Mpeg4VopReader(config.data(), config.size()).has_layer());
  const Bytes unreadable = Concat({StartCode(0x20), Bytes{0xff}});
  EXPECT_TRUE(Mpeg4VopReader(unreadable.data(), unreadable.size()).has_layer());
}

TEST(Mpeg4VopReaderTest, Read_TakesCutOrDamagedHeadersForCodedPictures) {
  const Bytes config = Layer(25, false);
  Mpeg4VopReader reader(config.data(), config.size());
  Bytes cut = Vop(1, 0, 5, false);
  cut.resize(5);  // the start code and the type only
  Bytes no_marker = Vop(1, 0, 5, false);
  no_marker[4] &= 0xef;  // the marker after the modulo time base
  const Bytes endless_seconds = Concat({StartCode(0xb6), Bytes(20, 0xff)});
  const struct {
    const char* name;
    Bytes packet;
  } cases[] = {{"cut", cut}, {"no marker", no_marker}, {"endless seconds", endless_seconds}, {"empty", {}}};
  for (const auto& c : cases) EXPECT_TRUE(reader.Read(c.packet.data(), c.packet.size()).first_coded) << c.name;
  EXPECT_EQ(reader.Read(nullptr, 10).count, 0);
  // A damaged layer header leaves the width read before in place.
  const Bytes bad_layer = Concat({StartCode(0x21), Bytes{0xff}});
  const Bytes uncoded = Concat({bad_layer, Vop(1, 0, 5, false)});
  EXPECT_FALSE(reader.Read(uncoded.data(), uncoded.size()).first_coded);
}

}  // namespace
}  // namespace ffmpeg
