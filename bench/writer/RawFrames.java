// The frames every case writes, generated once per size as raw BGRA bytes in one file: the
// ffmpeg tool reads that file as its input, and the Java cases load it into int[] frames (BGRA
// bytes read little-endian are ARGB ints) before any timing starts.
package dolvek.varnesk2.bench;

import dolvek.varnesk2.movies.FramePattern;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;

final class RawFrames {
  // Texture that makes the moving picture cost compressors what camera footage costs.
  private static final int NOISE = 10;

  private RawFrames() {}

  /** Writes frames 0 to frames - 1 of the moving test pattern to file, then reads it once. */
  static void write(Path file, int width, int height, int frames) throws IOException {
    FramePattern pattern = new FramePattern(width, height, false, NOISE);
    try (OutputStream out = Files.newOutputStream(file)) {
      for (int n = 0; n < frames; n++) out.write(pattern.bgra(n));
    }
    // One read brings the whole file into the page cache for the ffmpeg tool's runs.
    try (InputStream in = Files.newInputStream(file)) {
      in.transferTo(OutputStream.nullOutputStream());
    }
  }

  /** The frames in file as ARGB ints, top row first. */
  static int[][] load(Path file, int width, int height, int frames) throws IOException {
    int[][] argb = new int[frames][width * height];
    byte[] bytes = new byte[4 * width * height];
    try (InputStream in = Files.newInputStream(file)) {
      for (int n = 0; n < frames; n++) {
        if (in.readNBytes(bytes, 0, bytes.length) != bytes.length) {
          throw new IOException(file + " holds fewer than " + frames + " frames");
        }
        ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN).asIntBuffer().get(argb[n]);
      }
    }
    return argb;
  }
}
