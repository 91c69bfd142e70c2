// What ffprobe sees in a written file's first video stream, with every frame counted.
package dolvek.varnesk2.writer;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

final class Probe {
  final String codec;
  final int width;
  final int height;
  /** The stream's frame rate as ffprobe gives it, a reduced fraction such as "30000/1001". */
  final String rate;
  final long frames;

  private Probe(Map<String, String> entries) {
    codec = entries.getOrDefault("codec_name", "");
    width = Integer.parseInt(entries.getOrDefault("width", "0"));
    height = Integer.parseInt(entries.getOrDefault("height", "0"));
    rate = entries.getOrDefault("r_frame_rate", "");
    String counted = entries.getOrDefault("nb_read_frames", "0");
    frames = counted.equals("N/A") ? 0 : Long.parseLong(counted);
  }

  /** Fails with an IOException when ffprobe cannot open the file or finds no video stream. */
  static Probe of(Path movie) throws IOException, InterruptedException {
    List<String> cmd = List.of("ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
        "-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_read_frames",
        "-of", "default=noprint_wrappers=1", movie.toString());
    Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
    String out;
    try (InputStream in = p.getInputStream()) {
      out = new String(in.readAllBytes(), StandardCharsets.UTF_8);
    }
    if (!p.waitFor(120, TimeUnit.SECONDS)) {
      p.destroyForcibly();
      throw new IOException("ffprobe timed out on " + movie);
    }
    if (p.exitValue() != 0 || !out.contains("codec_name=")) {
      throw new IOException("ffprobe cannot read " + movie + ": " + out);
    }
    Map<String, String> entries = new HashMap<>();
    for (String line : out.split("\n")) {
      int eq = line.indexOf('=');
      if (eq > 0) entries.put(line.substring(0, eq).trim(), line.substring(eq + 1).trim());
    }
    return new Probe(entries);
  }

  /** 10,000,000 / duration as a reduced fraction, the way ffprobe writes a rate. */
  static String rateOf(long frameDuration) {
    long num = 10_000_000;
    long den = frameDuration;
    long a = num;
    long b = den;
    while (b != 0) {
      long t = a % b;
      a = b;
      b = t;
    }
    return (num / a) + "/" + (den / a);
  }
}
