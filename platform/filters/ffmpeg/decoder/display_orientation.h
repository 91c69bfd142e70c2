// The turn a stream's pictures take to be shown as meant: the display matrix that cameras write
// (phones among them) says to rotate by a quarter turn or more, or to mirror. The reader gives
// out the picture as shown, as the ffmpeg tool and other readers do by default.
//
// Read from the stream's display matrix the way the ffmpeg tool reads it: the rotation it
// gives, rounded to quarter turns, and a mirror where the matrix has one. Angles that are no
// quarter turn, and streams without a matrix, are shown as decoded. Pure; any thread.
#pragma once

struct AVStream;

namespace ffmpeg {

struct Orientation {
  // Quarter turns clockwise, 0 to 3; then, when mirrored, left and right swapped.
  int quarter_turns = 0;
  bool mirrored = false;

  bool upright() const { return quarter_turns == 0 && !mirrored; }
  // Whether the shown picture's width is the decoded picture's height.
  bool swaps_sides() const { return quarter_turns % 2 != 0; }
};

Orientation OrientationOf(const AVStream* stream);

}  // namespace ffmpeg
