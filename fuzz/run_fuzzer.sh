#!/usr/bin/env bash
# Builds the movie decoder's fuzz target (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, with Debian's clang), makes its seed movies with the ffmpeg tool,
# and runs it.
#
#   fuzz/run_fuzzer.sh [seconds]   fuzz for that long (default 300), growing the corpus kept in
#                                  the fuzz build directory; inputs that fail land in artifacts/
#   fuzz/run_fuzzer.sh --ci        a short run that is the same every time: the target built and
#                                  run once over each seed, without mutation
set -euo pipefail
cd "$(dirname "$0")/.."

DIR=${VARNESK2_FUZZ_DIR:-build-fuzz}
TARGET="$DIR/movie_decoder_fuzzer"
mkdir -p "$DIR/seeds" "$DIR/corpus" "$DIR/artifacts"

# The target and the decoder it reads through: the decoding files, the FFmpeg helpers, and the
# page mapping and stage timing they use.
SOURCES=(fuzz/movie_decoder_fuzzer.cpp platform/filters/ffmpeg/decoder/*.cpp
  platform/filters/ffmpeg/ffmpeg_handles.cpp platform/filters/ffmpeg/codec_threads.cpp
  platform/filters/ffmpeg/library_log.cpp platform/base/populate_pages.cpp platform/base/stage_times.cpp)
# shellcheck disable=SC2046
clang++ -std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I. "${SOURCES[@]}" \
  $(pkg-config --cflags --libs libavformat libavcodec libswscale libavutil) -lpthread -o "$TARGET"

# Seeds: small movies of the kinds the tests read, made once per directory.
seed() {
  local file=$1; shift
  [ -s "$DIR/seeds/$file" ] && return
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=64x48:rate=10:duration=1,format=rgba" "$@" \
    "$DIR/seeds/$file" </dev/null
}
seed h264.mp4 -c:v libx264 -bf 2 -g 5 -pix_fmt yuv420p
seed h264_open_gop.ts -c:v libx264 -bf 3 -g 5 -x264-params open-gop=1 -pix_fmt yuv420p
seed h264.mkv -c:v libx264 -bf 2 -g 5 -pix_fmt yuv420p
seed raw.h264 -c:v libx264 -bf 2 -g 5 -pix_fmt yuv420p
seed hevc.mp4 -c:v libx265 -x265-params log-level=error -g 5 -pix_fmt yuv420p
seed vp8.webm -c:v libvpx -pix_fmt yuv420p -g 5 -deadline realtime
seed vp8_alpha.webm -c:v libvpx -pix_fmt yuva420p -auto-alt-ref 0 -g 5 -deadline realtime
seed vp9.webm -c:v libvpx-vp9 -pix_fmt yuv420p -g 5 -deadline realtime -cpu-used 8
seed vp9_alpha.webm -c:v libvpx-vp9 -pix_fmt yuva420p -g 5 -deadline realtime -cpu-used 8
# Alternate reference pictures: hidden frames inside superframes.
seed vp9_altref.mkv -c:v libvpx-vp9 -pix_fmt yuv420p -g 5 -deadline good -cpu-used 8 -auto-alt-ref 1 -lag-in-frames 8
seed mjpeg.avi -c:v mjpeg -q:v 5 -pix_fmt yuvj420p
seed bgra.avi -c:v rawvideo -pix_fmt bgra
seed qtrle.mov -c:v qtrle -pix_fmt argb
seed prores4444.mov -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le
seed mpeg2.ts -c:v mpeg2video -bf 2 -g 5 -q:v 5
seed mpeg2_ps.mpg -f vob -c:v mpeg2video -bf 2 -g 5 -q:v 5
seed mpeg4.avi -c:v mpeg4 -bf 2 -g 5 -q:v 5
seed ffv1.mkv -c:v ffv1 -pix_fmt yuv420p
seed png.mov -c:v png -pix_fmt rgba

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Caps per input: its size (the target passes over larger ones too), a time and a memory limit.
CAPS=(-max_len=1048576 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$DIR/artifacts/")
if [ "${1:-}" = "--ci" ]; then
  "$TARGET" "${CAPS[@]}" -runs=0 "$DIR/seeds"
else
  "$TARGET" "${CAPS[@]}" -max_total_time="${1:-300}" -print_final_stats=1 "$DIR/corpus" "$DIR/seeds"
fi
