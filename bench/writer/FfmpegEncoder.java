// The ffmpeg tool as a peer: one ffmpeg process reads the raw BGRA frames from a file already
// in the page cache and encodes them to an AVI. Its -benchmark report gives the time from the
// start of transcoding (encoder set-up, header, every frame, trailer) to the end, which leaves
// out the tool's own start-up and option parsing. Its peak resident size comes from
// /usr/bin/time: the tool's own -benchmark figure is no use here, since Linux carries a peak over
// an exec and the tool is started from the benchmark's JVM, whose peak it would report.
package dolvek.varnesk2.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

final class FfmpegEncoder {
  private static final Pattern RTIME = Pattern.compile("bench: utime=\\S+ stime=\\S+ rtime=([0-9.]+)s");

  /** What one run of the tool measured. */
  static final class Run {
    final double seconds;
    final long peakKb;
    final long fileBytes;

    Run(double seconds, long peakKb, long fileBytes) {
      this.seconds = seconds;
      this.peakKb = peakKb;
      this.fileBytes = fileBytes;
    }
  }

  private FfmpegEncoder() {}

  /**
   * Encodes frames raw BGRA frames of width x height from raw into out with the output options
   * encoding (codec, settings, thread count), at 10,000,000 / frameDuration frames a second;
   * deletes out afterwards.
   */
  static Run encode(Path raw, int width, int height, int frames, long frameDuration,
      List<String> encoding, Path out) throws IOException, InterruptedException {
    Path log = Files.createTempFile(out.getParent(), "ffmpeg", ".log");
    Path peak = Files.createTempFile(out.getParent(), "ffmpeg", ".time");
    List<String> cmd = new ArrayList<>(List.of("/usr/bin/time", "-f", "%M", "-o", peak.toString(),
        "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-benchmark", "-y", "-f", "rawvideo",
        "-pix_fmt", "bgra", "-s", width + "x" + height, "-framerate", 10_000_000 + "/" + frameDuration, "-i", raw.toString(),
        "-frames:v", String.valueOf(frames)));
    cmd.addAll(encoding);
    cmd.add(out.toString());
    try {
      Process p = new ProcessBuilder(cmd).redirectErrorStream(true).redirectOutput(log.toFile()).start();
      if (!p.waitFor(10, TimeUnit.MINUTES)) {
        p.destroyForcibly();
        throw new IOException("ffmpeg timed out: " + String.join(" ", cmd));
      }
      String report = Files.readString(log);
      if (p.exitValue() != 0) {
        throw new IOException("ffmpeg failed (" + p.exitValue() + "): " + String.join(" ", cmd) + "\n" + report);
      }
      Matcher rtime = RTIME.matcher(report);
      if (!rtime.find()) throw new IOException("no -benchmark report from ffmpeg:\n" + report);
      return new Run(Double.parseDouble(rtime.group(1)), Long.parseLong(Files.readString(peak).trim()),
          Files.size(out));
    } finally {
      Files.deleteIfExists(log);
      Files.deleteIfExists(peak);
      Files.deleteIfExists(out);
    }
  }
}
