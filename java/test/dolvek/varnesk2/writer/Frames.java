// Frames for the writer tests, and the checks of what came back: exact for uncompressed and
// lossless files, close for lossy ones.
package dolvek.varnesk2.writer;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import dolvek.varnesk2.movies.FramePattern;
import java.util.List;

final class Frames {
  /** Per channel, the mean difference a lossy codec may leave over a whole frame. */
  static final double LOSSY_MEAN_DIFFERENCE = 8.0;

  private Frames() {}

  /** The test picture of frame n, with a varying alpha channel whatever the writer keeps. */
  static int[] frame(int width, int height, int n) {
    return new FramePattern(width, height, true, 0).argb(n);
  }

  /** What the file should hold for a frame sent: alpha forced to 0xFF unless kept. */
  static int[] stored(int[] sent, boolean alpha) {
    if (alpha) return sent;
    int[] opaque = new int[sent.length];
    for (int i = 0; i < sent.length; i++) opaque[i] = sent[i] | 0xFF000000;
    return opaque;
  }

  /** Every decoded frame equals the one sent, pixel for pixel. */
  static void assertExact(String what, int width, int height, boolean alpha, int sentFrames,
      List<int[]> decoded) {
    assertEquals(sentFrames, decoded.size(), what + ": decoded frames");
    for (int n = 0; n < sentFrames; n++) {
      int[] want = stored(frame(width, height, n), alpha);
      int[] got = decoded.get(n);
      for (int i = 0; i < want.length; i++) {
        if (want[i] != got[i]) {
          fail(String.format("%s: frame %d pixel (%d, %d) is %08x, sent %08x", what, n,
              i % width, i / width, got[i], want[i]));
        }
      }
    }
  }

  /** Every decoded frame is close to the one sent in colour (alpha is not compared). */
  static void assertClose(String what, int width, int height, int sentFrames, List<int[]> decoded) {
    assertEquals(sentFrames, decoded.size(), what + ": decoded frames");
    for (int n = 0; n < sentFrames; n++) {
      int[] want = frame(width, height, n);
      int[] got = decoded.get(n);
      long sum = 0;
      for (int i = 0; i < want.length; i++) {
        for (int shift = 0; shift < 24; shift += 8) {
          sum += Math.abs(((want[i] >>> shift) & 0xFF) - ((got[i] >>> shift) & 0xFF));
        }
      }
      double mean = (double) sum / (3.0 * want.length);
      if (mean > LOSSY_MEAN_DIFFERENCE) {
        fail(String.format("%s: frame %d differs from the one sent by %.2f on average", what, n, mean));
      }
    }
  }
}
