// OpenCV writing uncompressed frames, the peer of MovieWriter without a compressor: VideoWriter
// on its FFmpeg back end with no four-character code, which writes raw BGR frames into the AVI.
// Each ARGB frame is converted to BGR bytes in one reused Mat, as a Java caller has to.
package dolvek.varnesk2.bench;

import java.nio.file.Path;
import org.opencv.core.CvType;
import org.opencv.core.Mat;
import org.opencv.core.Size;
import org.opencv.videoio.VideoWriter;
import org.opencv.videoio.Videoio;

final class OpenCvRawSink implements FrameSink {
  private VideoWriter writer;
  private Mat mat;
  private byte[] bgr;

  @Override
  public void open(Path out, int width, int height, long frameDuration) {
    OpenCvSink.load();
    writer = new VideoWriter(out.toString(), Videoio.CAP_FFMPEG, 0, 1e7 / frameDuration, new Size(width, height), true);
    if (!writer.isOpened()) throw new IllegalStateException("OpenCV cannot write raw frames to " + out);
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
