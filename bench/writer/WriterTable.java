// The writer benchmark's printed table: every case's figures, then the ratios of varnesk2 to
// its peers with the targets. Speed targets: uncompressed against plain Java, each compressor
// against the ffmpeg tool with the same encoder. Memory limit: the encoder's own memory plus
// three frames, where the encoder's own is what the same encoder added coding the same frames
// alone (writer_encoder_memory); uncompressed writing has no encoder, so its limit is three
// frames. Ours against the encoder alone and against OpenCV are shown without a target.
package dolvek.varnesk2.bench;

import dolvek.varnesk2.bench.WriterBench.Case;
import dolvek.varnesk2.bench.WriterBench.Result;
import java.util.List;
import java.util.Locale;
import java.util.Map;

final class WriterTable {
  private static final double MB = 1024.0 * 1024.0;

  private final Map<String, Map<String, Result>> results;
  private final Map<String, List<Case>> cases;
  private final List<String> names;
  private final StringBuilder out = new StringBuilder();

  /** results and cases by frame size name ("1920x1080"), names the listed compressors. */
  WriterTable(Map<String, Map<String, Result>> results, Map<String, List<Case>> cases,
      List<String> names) {
    this.results = results;
    this.cases = cases;
    this.names = names;
  }

  String render() {
    line("%n%-10s %-9s %-15s %10s %9s %9s %9s", "size", "writer", "codec", "frames/s", "added MB",
        "peak MB", "file MB");
    for (Map.Entry<String, List<Case>> size : cases.entrySet()) {
      for (Case c : size.getValue()) {
        Result r = results.get(size.getKey()).get(c.label());
        if (r.error != null) {
          line("%-10s %-9s %-15s %s", size.getKey(), c.writer, c.codec, r.error);
          continue;
        }
        long fileKb = r.fileBytes < 0 ? -1 : r.fileBytes / 1024;
        line("%-10s %-9s %-15s %10.1f %9s %9s %9s", size.getKey(), c.writer, c.codec, r.fps,
            megabytes(r.addedKb), megabytes(r.peakKb), megabytes(fileKb));
      }
    }
    line("%n\"added\": what writing added to the Java process's peak resident size over the"
        + " frames it holds (encoder: to its own process's, over one frame buffer);"
        + " \"peak\": the ffmpeg tool's whole-process peak.");
    line("%nratios of varnesk2 to each peer: speed (above 1 is faster), and memory added against"
        + " the encoder's own plus three frames (at most 1 is within)");
    line("%-10s %-15s %-20s %7s %9s %7s %9s %9s %7s %s", "size", "codec", "peer", "speed",
        "target", "", "added MB", "limit MB", "memory", "");
    for (Map.Entry<String, List<Case>> size : cases.entrySet()) {
      Map<String, Result> row = results.get(size.getKey());
      long frameBytes = frameBytes(size.getKey());
      ratio(size.getKey(), WriterBench.UNCOMPRESSED, WriterBench.FILE_CHANNEL, row,
          WriterBench.UNCOMPRESSED_TARGET, 3 * frameBytes);
      ratio(size.getKey(), WriterBench.UNCOMPRESSED, WriterBench.FFMPEG, row, 0, -1);
      for (String name : names) {
        Result alone = row.get(WriterBench.ENCODER + " " + name);
        long limit = alone != null && alone.error == null ? alone.addedKb * 1024 + 3 * frameBytes : -1;
        ratio(size.getKey(), name, WriterBench.FFMPEG, row, WriterBench.COMPRESSOR_TARGET, limit);
        ratio(size.getKey(), name, WriterBench.ENCODER, row, 0, -1);
      }
      ratio(size.getKey(), WriterBench.MJPEG, WriterBench.OPENCV, row, 0, -1);
    }
    return out.toString();
  }

  // One ratio line: ours for codec against the peer's case of the same codec (OpenCV only has
  // Motion JPEG). target 0 means a ratio shown for information; limitBytes -1 means no limit.
  private void ratio(String size, String codec, String peer, Map<String, Result> row,
      double target, long limitBytes) {
    Result ours = row.get(WriterBench.OURS + " " + codec);
    Result theirs = row.get(peer + " " + codec);
    if (ours == null || theirs == null || ours.error != null || theirs.error != null) return;
    double speed = ours.fps / theirs.fps;
    String targetText = target > 0 ? String.format(Locale.ROOT, ">= %.2f", target) : "-";
    String speedVerdict = target > 0 ? (speed >= target ? "ok" : "MISSED") : "";
    if (limitBytes < 0) {
      line("%-10s %-15s %-20s %7.2f %9s %7s", size, codec, peer + " " + codec, speed, targetText,
          speedVerdict);
      return;
    }
    double memory = ours.addedKb * 1024.0 / limitBytes;
    line("%-10s %-15s %-20s %7.2f %9s %7s %9.1f %9.1f %7.2f %s", size, codec, peer + " " + codec,
        speed, targetText, speedVerdict, ours.addedKb / 1024.0, limitBytes / MB, memory,
        memory <= 1 ? "ok" : "MISSED");
  }

  private static long frameBytes(String size) {
    String[] wh = size.split("x");
    return 4L * Integer.parseInt(wh[0]) * Integer.parseInt(wh[1]);
  }

  private static String megabytes(long kb) {
    return kb < 0 ? "-" : String.format(Locale.ROOT, "%.1f", kb / 1024.0);
  }

  private void line(String format, Object... args) {
    out.append(String.format(Locale.ROOT, format, args)).append(System.lineSeparator());
  }
}
