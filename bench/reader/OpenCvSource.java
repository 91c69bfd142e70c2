// The OpenCV anchor: Debian's OpenCV Java bindings, VideoCapture on its FFmpeg back end. Each
// frame is read as a BGR Mat and converted to an ARGB int[], as a Java caller of OpenCV has to
// in order to get what varnesk2 hands over; a random grab seeks with CAP_PROP_POS_FRAMES first.
package dolvek.varnesk2.bench;

import java.nio.file.Path;
import org.opencv.core.Mat;
import org.opencv.videoio.VideoCapture;
import org.opencv.videoio.Videoio;

final class OpenCvSource implements FrameSource {
  private static final String LIBRARY = "/usr/lib/jni/libopencv_java460.so";
  private static boolean loaded;

  private VideoCapture capture;
  private Mat mat;
  private byte[] bgr;
  private int[] argb;
  private int width;
  private int height;

  @Override
  public void open(Path movie) {
    if (!loaded) {
      System.load(LIBRARY);
      loaded = true;
    }
    capture = new VideoCapture(movie.toString(), Videoio.CAP_FFMPEG);
    if (!capture.isOpened()) throw new IllegalStateException("OpenCV cannot open " + movie);
    width = (int) capture.get(Videoio.CAP_PROP_FRAME_WIDTH);
    height = (int) capture.get(Videoio.CAP_PROP_FRAME_HEIGHT);
    mat = new Mat();
    bgr = new byte[width * height * 3];
    argb = new int[width * height];
  }

  @Override
  public int width() {
    return width;
  }

  @Override
  public int height() {
    return height;
  }

  @Override
  public int readInOrder(int frames, FrameConsumer consumer) {
    int n = 0;
    while (n < frames && readAndConvert()) {
      consumer.accept(n, (x, y) -> argb[y * width + x]);
      n++;
    }
    return n;
  }

  @Override
  public boolean grab(int n, FrameCheck check) {
    capture.set(Videoio.CAP_PROP_POS_FRAMES, n);
    return readAndConvert() && check.test((x, y) -> argb[y * width + x]);
  }

  private boolean readAndConvert() {
    if (!capture.read(mat) || mat.empty()) return false;
    mat.get(0, 0, bgr);
    for (int i = 0, j = 0; i < argb.length; i++, j += 3) {
      argb[i] = 0xFF000000 | (bgr[j + 2] & 0xFF) << 16 | (bgr[j + 1] & 0xFF) << 8 | (bgr[j] & 0xFF);
    }
    return true;
  }

  @Override
  public void close() {
    if (capture != null) capture.release();
    if (mat != null) mat.release();
  }
}
