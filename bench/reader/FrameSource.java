// One way of reading frames that the reader benchmark measures: varnesk2, OpenCV or the ffmpeg
// tool. Frames are handed over as the pixels a caller would get, ARGB values top row first.
package dolvek.varnesk2.bench;

import dolvek.varnesk2.movies.FramePattern.Pixels;
import java.nio.file.Path;

interface FrameSource extends AutoCloseable {
  interface FrameConsumer {
    void accept(int n, Pixels pixels);
  }

  interface FrameCheck {
    boolean test(Pixels pixels);
  }

  void open(Path movie) throws Exception;

  /** Whether open does real work worth timing (the ffmpeg tool opens per run). */
  default boolean opens() {
    return true;
  }

  int width();

  int height();

  /**
   * Whether in-order reading is timed by inOrderSeconds rather than around readInOrder, for a
   * source whose checked reading costs more than its plain reading.
   */
  default boolean timesInOrderItself() {
    return false;
  }

  /** Seconds to read frames 0 to frames - 1, for sources that time themselves. */
  default double inOrderSeconds(int frames) throws Exception {
    throw new UnsupportedOperationException();
  }

  /** Reads frames 0 to frames - 1 in order, handing each over; answers how many it read. */
  int readInOrder(int frames, FrameConsumer consumer) throws Exception;

  /** Reads frame n alone and answers the check's verdict, or false when no frame came. */
  boolean grab(int n, FrameCheck check) throws Exception;

  @Override
  void close();
}
