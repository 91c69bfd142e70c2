// Reading a stream's display matrix as quarter turns and a mirror.
#include "platform/filters/ffmpeg/decoder/display_orientation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace ffmpeg {

Orientation OrientationOf(const AVStream* stream) {
  Orientation o;
  size_t size = 0;
  const auto* matrix =
      reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
  if (!matrix || size < 9 * sizeof(int32_t)) return o;
  const double rotation = av_display_rotation_get(matrix);
  if (std::isnan(rotation)) return o;
  // The matrix's angle is counterclockwise; shown pictures turn the other way.
  double theta = std::fmod(-std::round(rotation), 360.0);
  if (theta < 0) theta += 360.0;
  if (std::fabs(theta - 90) < 1.0) {
    // A matrix that also mirrors turns the picture about its diagonal.
    o.quarter_turns = 1;
    o.mirrored = matrix[3] > 0;
  } else if (std::fabs(theta - 180) < 1.0) {
    // A mirror alone reads as half a turn: which axes it flips tells them apart.
    const bool flip_x = matrix[0] < 0;
    const bool flip_y = matrix[4] < 0;
    if (flip_x && flip_y) {
      o.quarter_turns = 2;
    } else if (flip_x) {
      o.mirrored = true;
    } else if (flip_y) {
      o.quarter_turns = 2;
      o.mirrored = true;
    }
  } else if (std::fabs(theta - 270) < 1.0) {
    o.quarter_turns = 3;
    o.mirrored = matrix[3] < 0;
  }
  return o;
}

}  // namespace ffmpeg
