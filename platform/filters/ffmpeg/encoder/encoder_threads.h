// How many threads an encoder gets: one per core the process may run on.
#pragma once

namespace ffmpeg {

// The cores in the process's affinity mask (taskset, a container's cpuset), not the machine's:
// more encoding threads than cores only take turns on them. At least 1, at most 16, the most
// libavcodec's frame and slice threading use to advantage for one stream.
int EncoderThreads();

}  // namespace ffmpeg
