// A track's composition offsets, read from the movie box of an MP4 or QuickTime file.
#include "platform/filters/ffmpeg/decoder/mp4_sample_tables.h"

#include <utility>

#include "platform/filters/ffmpeg/decoder/movie_file.h"

namespace ffmpeg {
namespace {

// A movie box larger than this is not read: the index is then built from the packets.
constexpr uint64_t kMaxMovieBox = uint64_t{256} << 20;

// Composition offsets of this size or more, either way, are taken for damage.
constexpr int32_t kMaxOffset = int32_t{1} << 28;

constexpr uint32_t FourCc(const char (&c)[5]) {
  return (uint32_t{static_cast<uint8_t>(c[0])} << 24) | (uint32_t{static_cast<uint8_t>(c[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(c[2])} << 8) | uint32_t{static_cast<uint8_t>(c[3])};
}

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint64_t Be64(const uint8_t* p) { return (uint64_t{Be32(p)} << 32) | Be32(p + 4); }

struct Bytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Walks the boxes one after another in a box's payload. A box whose size runs past the payload,
// or is smaller than its own header, stops the walk as damaged.
class Boxes {
 public:
  explicit Boxes(Bytes payload) : rest_(payload) {}

  // The next box's type and payload; false at the end or on damage (damaged() tells).
  bool Next(uint32_t* type, Bytes* payload) {
    if (rest_.size == 0) return false;
    if (rest_.size < 8) return Fail();
    uint64_t size = Be32(rest_.data);
    size_t header = 8;
    if (size == 1) {
      if (rest_.size < 16) return Fail();
      size = Be64(rest_.data + 8);
      header = 16;
    } else if (size == 0) {
      size = rest_.size;
    }
    if (size < header || size > rest_.size) return Fail();
    *type = Be32(rest_.data + 4);
    payload->data = rest_.data + header;
    payload->size = static_cast<size_t>(size) - header;
    rest_.data += size;
    rest_.size -= static_cast<size_t>(size);
    return true;
  }
  bool damaged() const { return damaged_; }

 private:
  bool Fail() {
    damaged_ = true;
    return false;
  }

  Bytes rest_;
  bool damaged_ = false;
};

// The payload of the one child of the given type, false when there is none or the walk is damaged.
bool Child(Bytes parent, uint32_t wanted, Bytes* child) {
  Boxes boxes(parent);
  uint32_t type = 0;
  Bytes payload;
  while (boxes.Next(&type, &payload)) {
    if (type == wanted) {
      *child = payload;
      return true;
    }
  }
  return false;
}

// The movie box, read whole; false for a fragmented file, a damaged top level, or none.
bool ReadMovieBox(const MovieFile& file, std::vector<uint8_t>* moov) {
  uint64_t file_size = 0;
  if (!file.Size(&file_size)) return false;
  uint64_t offset = 0;
  while (file_size - offset >= 8) {
    uint8_t header[16];
    const size_t have = file_size - offset >= 16 ? 16 : 8;
    if (!file.Read(offset, header, have)) return false;
    uint64_t size = Be32(header);
    uint64_t header_size = 8;
    if (size == 1) {
      if (have < 16) return false;
      size = Be64(header + 8);
      header_size = 16;
    } else if (size == 0) {
      size = file_size - offset;
    }
    if (size < header_size || size > file_size - offset) return false;
    const uint32_t type = Be32(header + 4);
    if (type == FourCc("moof")) return false;
    if (type == FourCc("moov")) {
      if (size - header_size > kMaxMovieBox) return false;
      moov->resize(static_cast<size_t>(size - header_size));
      return file.Read(offset + header_size, moov->data(), moov->size());
    }
    offset += size;
  }
  return false;
}

uint32_t TrackId(Bytes trak) {
  Bytes tkhd;
  if (!Child(trak, FourCc("tkhd"), &tkhd) || tkhd.size < 24) return 0;
  // version and flags, then creation and modification times of 4 bytes each (8 in version 1).
  const size_t at = tkhd.data[0] == 1 ? 20 : 12;
  return tkhd.size >= at + 4 ? Be32(tkhd.data + at) : 0;
}

// Whether the track has at most one edit.
bool OneEditAtMost(Bytes trak) {
  Bytes edts;
  Bytes elst;
  if (!Child(trak, FourCc("edts"), &edts) || !Child(edts, FourCc("elst"), &elst)) return true;
  return elst.size >= 8 && Be32(elst.data + 4) <= 1;
}

bool SampleCount(Bytes stbl, uint64_t* samples) {
  Bytes table;
  if (Child(stbl, FourCc("stsz"), &table) || Child(stbl, FourCc("stz2"), &table)) {
    if (table.size < 12) return false;
    *samples = Be32(table.data + 8);
    return true;
  }
  return false;
}

bool ReadOffsets(Bytes stbl, uint64_t samples, std::vector<int32_t>* offsets) {
  Bytes ctts;
  if (!Child(stbl, FourCc("ctts"), &ctts)) return true;
  if (ctts.size < 8) return false;
  const uint64_t entries = Be32(ctts.data + 4);
  if (entries > (ctts.size - 8) / 8) return false;
  offsets->clear();
  offsets->reserve(static_cast<size_t>(samples));
  for (uint64_t e = 0; e < entries; ++e) {
    const uint8_t* entry = ctts.data + 8 + e * 8;
    const uint64_t count = Be32(entry);
    // Version 0 offsets are unsigned in the format, but written negative by muxers all the same;
    // libavformat reads both versions as signed.
    const auto offset = static_cast<int32_t>(Be32(entry + 4));
    // libavformat drops a table with an offset this far out as damaged, and presents each
    // sample at its decode time instead.
    if (offset <= -kMaxOffset || offset >= kMaxOffset) return false;
    if (count > samples - offsets->size()) return false;
    offsets->insert(offsets->end(), static_cast<size_t>(count), offset);
  }
  return offsets->size() == samples;
}

}  // namespace

bool ReadMp4CompositionOffsets(const std::string& path, uint32_t track_id, uint64_t max_samples,
                               Mp4CompositionOffsets* result) {
  MovieFile file(path);
  std::vector<uint8_t> moov;
  if (!ReadMovieBox(file, &moov)) return false;
  const Bytes movie{moov.data(), moov.size()};
  Bytes unused;
  if (Child(movie, FourCc("mvex"), &unused)) return false;  // samples in fragments too
  Boxes boxes(movie);
  uint32_t type = 0;
  Bytes trak;
  while (boxes.Next(&type, &trak)) {
    if (type != FourCc("trak") || TrackId(trak) != track_id) continue;
    Bytes mdia, minf, stbl;
    if (!OneEditAtMost(trak) || !Child(trak, FourCc("mdia"), &mdia) || !Child(mdia, FourCc("minf"), &minf) ||
        !Child(minf, FourCc("stbl"), &stbl))
      return false;
    Mp4CompositionOffsets read;
    if (!SampleCount(stbl, &read.samples) || read.samples > max_samples) return false;
    if (!ReadOffsets(stbl, read.samples, &read.offsets)) return false;
    *result = std::move(read);
    return true;
  }
  return false;
}

}  // namespace ffmpeg
