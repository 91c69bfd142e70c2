// Finds, while a movie is indexed, the B-pictures of MPEG-1, MPEG-2 and MPEG-4 Part 2 streams
// that a decoder skips when it starts at the key picture before them: those that follow the key
// picture in decode order before any other reference picture. They are shown before the key
// picture and predict from the reference picture before it as well, which a decoder that starts
// at the key picture has not got. libavcodec's decoders skip every such B-picture, but MPEG-1 and
// MPEG-2 ones in a group of pictures whose header says it is closed (its B-pictures predict from
// the key picture only). A stream whose pictures are counted as they come out of the decoder must
// know how many it will never see after such a start (IndexedPacket::skipped_from_key).
//
// Packets go in one call each, in decode order from the stream's first. Not thread-safe: the
// thread that indexes the movie uses it alone.
#pragma once

namespace ffmpeg {

enum class PictureType {
  kNone,           // no picture header could be read
  kIntra,          // I
  kPredicted,      // P, and the other types a later B-picture may predict from
  kBidirectional,  // B
};

// What a group-of-pictures header in the packet says, if there is one.
enum class GroupHeader { kNone, kOpen, kClosed };

class LeadingBPictures {
 public:
  // Reads the next packet: whether the demuxer flagged it as a key packet, the type of its first
  // picture and the group header before it. True when it is a B-picture a decoder started at
  // the latest key packet before it skips.
  bool IsSkipped(bool key, PictureType type, GroupHeader group);

 private:
  bool after_key_ = false;  // a key packet has been read
  int references_ = 0;      // reference pictures since it, itself included
  bool closed_ = false;     // the latest group header since it says closed
};

}  // namespace ffmpeg
