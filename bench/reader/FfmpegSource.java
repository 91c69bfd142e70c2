// The ffmpeg tool as an anchor: in order, one ffmpeg process decodes the whole movie to BGRA
// and writes it to /dev/null, which is ffmpeg's own speed (a pipe into Java would measure the
// pipe); a second, untimed pass through a pipe counts and checks the frames. A random grab is
// one ffmpeg process that seeks (accurately, decoding from the key frame before) and writes one
// BGRA frame into a pipe. Pixels are checked straight from the bytes.
package dolvek.varnesk2.bench;

import java.io.InputStream;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.TimeUnit;

final class FfmpegSource implements FrameSource {
  private Path movie;
  private int width;
  private int height;
  private double rate;

  @Override
  public void open(Path movie) throws Exception {
    this.movie = movie;
    Process p = new ProcessBuilder("ffprobe", "-v", "error", "-select_streams", "v:0",
        "-show_entries", "stream=width,height,avg_frame_rate", "-of", "csv=p=0", movie.toString())
        .redirectErrorStream(true).start();
    String[] f = new String(p.getInputStream().readAllBytes()).trim().split(",");
    p.waitFor(60, TimeUnit.SECONDS);
    width = Integer.parseInt(f[0]);
    height = Integer.parseInt(f[1]);
    String[] r = f[2].split("/");
    rate = Double.parseDouble(r[0]) / Double.parseDouble(r[1]);
  }

  @Override
  public boolean opens() {
    return false;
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
  public boolean timesInOrderItself() {
    return true;
  }

  @Override
  public double inOrderSeconds(int frames) throws Exception {
    List<String> cmd = List.of("ffmpeg", "-nostdin", "-v", "error", "-i", movie.toString(),
        "-map", "0:v:0", "-frames:v", String.valueOf(frames), "-fps_mode", "passthrough",
        "-f", "rawvideo", "-pix_fmt", "bgra", "-y", "/dev/null");
    long start = System.nanoTime();
    Process p = new ProcessBuilder(cmd).redirectErrorStream(true)
        .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
    if (!p.waitFor(10, TimeUnit.MINUTES)) p.destroyForcibly();
    return (System.nanoTime() - start) / 1e9;
  }

  @Override
  public int readInOrder(int frames, FrameConsumer consumer) throws Exception {
    return decode(List.of(), frames, consumer);
  }

  @Override
  public boolean grab(int n, FrameCheck check) throws Exception {
    // Frame n starts at n / rate; a tenth of a frame earlier keeps rounding from skipping it.
    String at = String.format(Locale.ROOT, "%.6f", Math.max(0, (n - 0.1) / rate));
    boolean[] ok = {false};
    int got = decode(List.of("-ss", at), 1, (k, pixels) -> ok[0] = check.test(pixels));
    return got == 1 && ok[0];
  }

  private int decode(List<String> seek, int frames, FrameConsumer consumer) throws Exception {
    List<String> cmd = new java.util.ArrayList<>(List.of("ffmpeg", "-nostdin", "-v", "error"));
    cmd.addAll(seek);
    cmd.addAll(List.of("-i", movie.toString(), "-map", "0:v:0", "-frames:v", String.valueOf(frames),
        "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1"));
    Process p = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.DISCARD).start();
    byte[] bytes = new byte[width * height * 4];
    int n = 0;
    try (InputStream in = p.getInputStream()) {
      while (n < frames && in.readNBytes(bytes, 0, bytes.length) == bytes.length) {
        consumer.accept(n++, (x, y) -> {
          int i = 4 * (y * width + x);
          return (bytes[i] & 0xFF) | (bytes[i + 1] & 0xFF) << 8 | (bytes[i + 2] & 0xFF) << 16
              | (bytes[i + 3] & 0xFF) << 24;
        });
      }
    }
    if (!p.waitFor(10, TimeUnit.MINUTES)) p.destroyForcibly();
    return n;
  }

  @Override
  public void close() {}
}
