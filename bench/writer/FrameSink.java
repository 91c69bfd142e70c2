// One way of writing frames from Java that the writer benchmark measures: varnesk2's
// MovieWriter, OpenCV's VideoWriter, or plain Java through a FileChannel. Each takes the frames
// as a Java caller has them, ARGB ints top row first, and does whatever that caller would have
// to do to get them into a file.
package dolvek.varnesk2.bench;

import java.nio.file.Path;

interface FrameSink {
  /** Starts a new file at out for frames of the given size and duration (100 ns units). */
  void open(Path out, int width, int height, long frameDuration) throws Exception;

  /** Writes one frame of width * height ARGB pixels. */
  void write(int[] argb) throws Exception;

  /** Finishes the file; when it returns, every frame is in it. */
  void close() throws Exception;
}
