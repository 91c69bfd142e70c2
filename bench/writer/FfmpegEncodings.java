// For each of varnesk2's compressors, by friendly name, the ffmpeg tool's output options that
// encode the same way (encoder, pixel format, settings, slices, thread count), for one frame
// size. They come from the compressors' own codec table through writer_tool_options, so the
// tool runs with exactly what the compressor uses. A compressor missing here has no peer.
package dolvek.varnesk2.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

final class FfmpegEncodings {
  /** The tool writing the frames uncompressed, as 32-bit BGRA: its speed and base memory. */
  static final List<String> UNCOMPRESSED = List.of("-c:v", "rawvideo", "-pix_fmt", "bgra");

  private final Map<String, List<String>> byName = new HashMap<>();

  /** Runs the options printer at tool for opaque frames of width x height. */
  FfmpegEncodings(String tool, int width, int height) throws IOException, InterruptedException {
    Process p = new ProcessBuilder(tool, String.valueOf(width), String.valueOf(height), "0")
        .redirectError(ProcessBuilder.Redirect.INHERIT).start();
    String text = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    if (!p.waitFor(60, TimeUnit.SECONDS)) {
      p.destroyForcibly();
      throw new IOException(tool + " timed out");
    }
    if (p.exitValue() != 0) throw new IOException(tool + " failed (" + p.exitValue() + ")");
    for (String line : text.split("\n")) {
      int tab = line.indexOf('\t');
      if (tab < 0) continue;
      byName.put(line.substring(0, tab), Arrays.asList(line.substring(tab + 1).trim().split("\\s+")));
    }
  }

  /** The options for the compressor of that name, or null when none are known. */
  List<String> forCompressor(String name) {
    return byName.get(name);
  }
}
