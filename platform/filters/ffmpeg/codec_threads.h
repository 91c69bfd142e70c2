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
// Shared state: one process-wide count of live users, an atomic written when a decoder or an
// encoder is made and when it goes (a few times per reader or writer, never per frame), read
// at the same moments. The share is fixed when the user is made: a codec's thread count cannot
// change once it is open, so users made while many others live keep their smaller share after
// the others have gone.
#pragma once

namespace ffmpeg {

// The cores in the process's affinity mask; at least 1.
int ProcessCores();

// The threads one of `users` codecs gets on `cores` cores: cores / users rounded up, at least 1,
// at most 16, the most libavcodec's frame and slice threading use to advantage for one stream.
int ThreadShare(int cores, int users);

// One live decoder or encoder's place in the count, held for its whole life. Made on the thread
// that opens the codec; count() is fixed from then on.
class CodecThreads {
 public:
  CodecThreads();
  ~CodecThreads();
  CodecThreads(const CodecThreads&) = delete;
  CodecThreads& operator=(const CodecThreads&) = delete;

  // This user's share: ThreadShare(ProcessCores(), live users with this one).
  int count() const { return count_; }

 private:
  int count_;
};

}  // namespace ffmpeg
