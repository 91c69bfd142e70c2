// One stock compressor's encoder on its own, run through writer_encoder_memory: the same
// frames from the raw file, no graph, no multiplexer, no file. Its memory is the encoder's own,
// the base of the writer's memory limit, and its speed shows what the graph around it costs.
package dolvek.varnesk2.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;

final class EncoderAlone {
  private EncoderAlone() {}

  /**
   * Runs the encoder named name over the frames in raw, passes times, each in a fresh process:
   * the best speed, and the largest memory.
   */
  static WriterBench.Result measure(String probe, String name, Path raw, int width, int height,
      long frameDuration, int frames, int passes) throws IOException, InterruptedException {
    WriterBench.Result best = null;
    for (int pass = 0; pass < passes; pass++) {
      WriterBench.Result r = once(probe, name, raw, width, height, frameDuration, frames);
      if (r.error != null) return r;
      if (best == null) {
        best = r;
      } else {
        best.fps = Math.max(best.fps, r.fps);
        best.addedKb = Math.max(best.addedKb, r.addedKb);
      }
    }
    return best;
  }

  private static WriterBench.Result once(String probe, String name, Path raw, int width,
      int height, long frameDuration, int frames) throws IOException, InterruptedException {
    Process p = new ProcessBuilder(probe, name, String.valueOf(width), String.valueOf(height),
        String.valueOf(frameDuration), String.valueOf(frames), raw.toString())
        .redirectError(ProcessBuilder.Redirect.INHERIT).start();
    String text = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
    WriterBench.Result r = new WriterBench.Result();
    if (!p.waitFor(10, TimeUnit.MINUTES)) {
      p.destroyForcibly();
      r.error = "timed out";
      return r;
    }
    String[] f = text.split(" ");
    if (p.exitValue() != 0 || f.length != 2) {
      r.error = "failed (" + p.exitValue() + ") " + text;
      return r;
    }
    r.addedKb = Long.parseLong(f[0]);
    r.fps = Double.parseDouble(f[1]);
    return r;
  }
}
