// A Java virtual machine hosted by a benchmark program, with the reader's three natives
// registered to the program's own copy of the library (so its stage timer is the one the
// program reads), the stages of a grab on each side of the graph in the order they run, and the
// stages of an open.
#pragma once

#include <jni.h>

#include <string>

#include "platform/base/stage_times.h"

namespace bench_host {

// Starts the one virtual machine of the process on `jar` with the given -Xmx value ("1g") and
// registers nativeInit, nativeRelease and nativeGrabPixels; the calling thread is attached, with
// *env its environment. Null, with a line on stderr, when the machine does not start or the
// natives do not register.
JavaVM* StartReaderJvm(const std::string& jar, const std::string& max_heap, JNIEnv** env);

// The stages timed on the thread that calls nativeGrabPixels, and on the streaming threads.
inline constexpr stage_times::Stage kCallingStages[] = {
    stage_times::Stage::kArrayElements, stage_times::Stage::kSeek,  stage_times::Stage::kRun,
    stage_times::Stage::kWait,          stage_times::Stage::kFetch, stage_times::Stage::kRows,
    stage_times::Stage::kArrayRelease};
inline constexpr stage_times::Stage kStreamingStages[] = {
    stage_times::Stage::kDecodeAhead, stage_times::Stage::kDecode, stage_times::Stage::kTransform,
    stage_times::Stage::kGrabberKeep};
// The stages of nativeInit: the demuxer, codec, list and index inside the file source's load,
// which lies inside the whole, beside the connection and the pause.
inline constexpr stage_times::Stage kOpenStages[] = {
    stage_times::Stage::kOpenDemuxer, stage_times::Stage::kOpenCodec,  stage_times::Stage::kListPackets,
    stage_times::Stage::kListWait,    stage_times::Stage::kBuildIndex, stage_times::Stage::kLoadSource,
    stage_times::Stage::kConnect,     stage_times::Stage::kPause,      stage_times::Stage::kInit};

}  // namespace bench_host
