// Runs the ffmpeg command-line tool: encodes generated movies from raw BGRA frames, and decodes
// movies to BGRA as the reference every reader is compared with. Every run is bounded by a
// time-out and killed when it passes.
package dolvek.varnesk2.movies;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

public final class FfmpegTool {
  private static final long TIMEOUT_SECONDS = 300;

  private FfmpegTool() {}

  /**
   * The movie of recipe inside dir, made unless a file of that name is already there. Encoding
   * goes to a temporary name first, so an interrupted run leaves no half file behind.
   */
  public static Path movie(MovieRecipe recipe, Path dir) throws IOException, InterruptedException {
    Path target = dir.resolve(recipe.fileName());
    if (Files.isRegularFile(target) && Files.size(target) > 0) return target;
    Files.createDirectories(dir);
    // Test classes run side by side and may make the same movie at once: each writes its own
    // partial file, and the rename that publishes it is atomic.
    Path partial = dir.resolve("partial-" + ProcessHandle.current().pid() + "-" + recipe.fileName());
    List<String> cmd = new ArrayList<>(List.of("ffmpeg", "-nostdin", "-v", "error", "-y",
        "-f", "rawvideo", "-pix_fmt", "bgra", "-s", recipe.width + "x" + recipe.height,
        "-framerate", recipe.rateNum + "/" + recipe.rateDen, "-i", "pipe:0"));
    if (recipe.audio) {
      cmd.addAll(List.of("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
          "-map", "0:v", "-map", "1:a", "-c:a", "aac", "-shortest"));
    }
    cmd.addAll(recipe.encoderArgs);
    cmd.add(partial.toString());
    Path log = dir.resolve("partial-" + ProcessHandle.current().pid() + "-" + recipe.name + ".log");
    Process p = new ProcessBuilder(cmd).redirectErrorStream(true)
        .redirectOutput(log.toFile()).start();
    FramePattern pattern = recipe.pattern();
    try (OutputStream in = p.getOutputStream()) {
      for (int n = 0; n < recipe.frames; n++) in.write(pattern.bgra(n));
    } catch (IOException e) {
      // ffmpeg gave up early; its exit status and log say why.
    }
    finish(p, cmd, log);
    Files.deleteIfExists(log);
    Files.move(partial, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
    return target;
  }

  /**
   * Every frame of the movie's first video stream as ffmpeg decodes it, converted to BGRA and
   * read as ARGB ints, top row first, in presentation order without dropped or repeated frames.
   */
  public static List<int[]> decodeAll(Path movie, int width, int height)
      throws IOException, InterruptedException {
    List<String> cmd = List.of("ffmpeg", "-nostdin", "-v", "error", "-i", movie.toString(),
        "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra",
        "pipe:1");
    Process p = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.DISCARD).start();
    List<int[]> frames = new ArrayList<>();
    byte[] bytes = new byte[width * height * 4];
    try (InputStream out = p.getInputStream()) {
      while (out.readNBytes(bytes, 0, bytes.length) == bytes.length) frames.add(toArgb(bytes));
    }
    finish(p, cmd, null);
    return frames;
  }

  /**
   * Where the tests keep generated movies: one directory in the build tree shared by every test
   * class (so each movie is made once per build), or the temporary directory outside a build.
   */
  public static Path movieDirectory() {
    String build = System.getProperty("varnesk2.build.dir");
    return build != null ? Path.of(build, "test-movies") : Path.of(System.getProperty("java.io.tmpdir"), "varnesk2-test-movies");
  }

  /** BGRA bytes as ARGB ints: the byte order of a little-endian 0xAARRGGBB word. */
  public static int[] toArgb(byte[] bgra) {
    int[] argb = new int[bgra.length / 4];
    for (int i = 0; i < argb.length; i++) {
      argb[i] = (bgra[4 * i] & 0xFF) | (bgra[4 * i + 1] & 0xFF) << 8
          | (bgra[4 * i + 2] & 0xFF) << 16 | (bgra[4 * i + 3] & 0xFF) << 24;
    }
    return argb;
  }

  private static void finish(Process p, List<String> cmd, Path log)
      throws IOException, InterruptedException {
    if (!p.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
      p.destroyForcibly();
      throw new IOException("ffmpeg timed out: " + String.join(" ", cmd));
    }
    if (p.exitValue() != 0) {
      String detail = log != null && Files.exists(log) ? ": " + Files.readString(log) : "";
      throw new IOException("ffmpeg failed (" + p.exitValue() + "): " + String.join(" ", cmd) + detail);
    }
  }
}
