// OpenCV as a peer: Debian's OpenCV Java bindings, VideoWriter on its FFmpeg back end with the
// MJPG four-character code, or with none (raw()), which writes raw BGR frames into the AVI: the
// peer of MovieWriter without a compressor. VideoWriter takes 8-bit BGR Mats, so each ARGB
// frame is converted to BGR bytes and put into one reused Mat, as a Java caller of OpenCV has to.
package dolvek.varnesk2.bench;

import java.nio.file.Path;
import org.opencv.core.CvType;
import org.opencv.core.Mat;
import org.opencv.core.Size;
import org.opencv.videoio.VideoWriter;
import org.opencv.videoio.Videoio;

final class OpenCvSink implements FrameSink {
  private static final String LIBRARY = "/usr/lib/jni/libopencv_java460.so";
  private static boolean loaded;

  private final boolean raw;
  private VideoWriter writer;
  private Mat mat;
  private byte[] bgr;

  /** Writes MJPG. */
  OpenCvSink() {
    this(false);
  }

  private OpenCvSink(boolean raw) {
    this.raw = raw;
  }

  /** Writes uncompressed frames. */
  static OpenCvSink raw() {
    return new OpenCvSink(true);
  }

  /** Loads OpenCV's native library once per process. */
  static void load() {
    if (!loaded) {
      System.load(LIBRARY);
      loaded = true;
    }
  }

  @Override
  public void open(Path out, int width, int height, long frameDuration) {
    load();
    int fourcc = raw ? 0 : VideoWriter.fourcc('M', 'J', 'P', 'G');
    writer = new VideoWriter(out.toString(), Videoio.CAP_FFMPEG, fourcc, 1e7 / frameDuration,
        new Size(width, height), true);
    if (!writer.isOpened()) {
      throw new IllegalStateException("OpenCV cannot write " + (raw ? "raw frames to " : "") + out);
    }
    mat = new Mat(height, width, CvType.CV_8UC3);
    bgr = new byte[3 * width * height];
  }

  @Override
  public void write(int[] argb) {
    for (int i = 0, j = 0; i < argb.length; i++, j += 3) {
      int p = argb[i];
      bgr[j] = (byte) p;
      bgr[j + 1] = (byte) (p >> 8);
      bgr[j + 2] = (byte) (p >> 16);
    }
    mat.put(0, 0, bgr);
    writer.write(mat);
  }

  @Override
  public void close() {
    if (writer != null) writer.release();
    if (mat != null) mat.release();
    writer = null;
    mat = null;
  }
}
