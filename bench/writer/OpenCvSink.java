// OpenCV as a peer: Debian's OpenCV Java bindings, VideoWriter on its FFmpeg back end with the
// MJPG four-character code. VideoWriter takes 8-bit BGR Mats, so each ARGB frame is converted
// to BGR bytes and put into one reused Mat, as a Java caller of OpenCV has to.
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

  private VideoWriter writer;
  private Mat mat;
  private byte[] bgr;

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
    writer = new VideoWriter(out.toString(), Videoio.CAP_FFMPEG,
        VideoWriter.fourcc('M', 'J', 'P', 'G'), 1e7 / frameDuration, new Size(width, height), true);
    if (!writer.isOpened()) throw new IllegalStateException("OpenCV cannot write " + out);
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
