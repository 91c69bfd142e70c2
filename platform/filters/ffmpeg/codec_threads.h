// How many threads a decoder or an encoder gets: the cores the process may use, shared out
// among the decoders and encoders alive at the time.
//
// The cores are those of the process's affinity mask (taskset, a container's cpuset), not the
// machine's: more codec threads than cores only make them take turns on a core, and frame
// threads that wait for a core hold up every picture after their own (catching up to a random
// frame decodes a chain of reference pictures, each waiting on rows of the one before). For the
// same reason N readers or writers at once do not each get the whole machine: each takes its
// share, the cores over the number of live users, rounded up.
//
// The share follows the count: a codec's thread count cannot change once it is open, so a user
// asks for its share again (current()) where it can open its codec anew without changing what it
// gives out, and takes the new count there. The movie decoder does at a seek and at the key frame
// of a GOP read in order (request_policy.h). An encoder whose codec codes the same bytes on any
// thread count does at a frame boundary, once every few frames (video_encoder.h); the others
// keep the share they were opened with (codec_table.h says which and why). So the first of N
// readers or writers made at once gives up the cores it took alone within a GOP or a few
// frames, and the last takes more once the others have gone.
//
// Shared state: one process-wide count of live users, an atomic written when a decoder or an
// encoder is made and when it goes (a few times per reader or writer, never per frame), and
// read by current() (once per decoded request at most, never per packet; once every 16 frames
// by an encoder).
#pragma once

namespace ffmpeg {

// The cores in the process's affinity mask; at least 1.
int ProcessCores();

// The threads one of `users` codecs gets on `cores` cores: cores / users rounded up, at least 1,
// at most 16, the most libavcodec's frame and slice threading use to advantage for one stream.
int ThreadShare(int cores, int users);

// One live decoder or encoder's place in the count, held for its whole life. Made on the thread
// that opens the codec; count() is fixed from then on, current() is read on the codec's one
// caller. Making one is also how a test brings other codec users into the count.
class CodecThreads {
 public:
  CodecThreads();
  ~CodecThreads();
  CodecThreads(const CodecThreads&) = delete;
  CodecThreads& operator=(const CodecThreads&) = delete;

  // This user's share when it was made: ThreadShare(ProcessCores(), live users with this one).
  int count() const { return count_; }
  // Its share now: the same cores over the users live now.
  int current() const;

 private:
  int cores_;
  int count_;
};

}  // namespace ffmpeg
