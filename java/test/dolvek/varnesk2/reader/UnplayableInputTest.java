package dolvek.varnesk2.reader;

import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.core.HResultException;
import dolvek.varnesk2.movies.FfmpegTool;
import dolvek.varnesk2.movies.FrameComparison;
import dolvek.varnesk2.movies.MovieRecipe;
import dolvek.varnesk2.movies.TestMovies;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Files that are not movies, or are damaged movies: opening them fails, or the damage shows as
 * failed grabs while the frames before it stay right; nothing crashes the JVM or hangs.
 */
class UnplayableInputTest {
  private static final Duration BOUND = Duration.ofSeconds(60);

  @TempDir static Path dir;

  interface FileMaker {
    Path make(Path dir) throws Exception;
  }

  static Stream<Arguments> notMovies() {
    return Stream.of(
        Arguments.of("missing file", (FileMaker) d -> d.resolve("no-such-movie.mp4")),
        Arguments.of("zero bytes", (FileMaker) d -> Files.write(d.resolve("empty.mp4"), new byte[0])),
        Arguments.of("text", (FileMaker) d -> Files.writeString(d.resolve("notes.avi"),
            "This is not a movie.\n".repeat(200), StandardCharsets.UTF_8)),
        Arguments.of("audio only", (FileMaker) UnplayableInputTest::audioOnly),
        Arguments.of("a directory", (FileMaker) d -> Files.createDirectories(d.resolve("folder.mp4"))));
  }

  static Path audioOnly(Path d) throws Exception {
    Path file = d.resolve("tone.m4a");
    Process p = new ProcessBuilder("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=1", "-c:a", "aac", file.toString())
        .redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
    assertTrue(p.waitFor(60, TimeUnit.SECONDS) && p.exitValue() == 0, "ffmpeg made the audio file");
    return file;
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("notMovies")
  void open_ofAFileWithoutPlayableVideo_failsWithANegativeCode(String what, FileMaker maker) throws Exception {
    Path file = maker.make(dir);
    assertTimeoutPreemptively(BOUND, () -> {
      assertThrows(HResultException.class, () -> MovieReader.open(file.toString(), false));
    });
  }

  static Stream<MovieRecipe> damageable() {
    return Stream.of(TestMovies.H264_BFRAMES, TestMovies.MPEG2_TS, TestMovies.VP9, TestMovies.MJPEG_AVI,
        TestMovies.QTRLE_ALPHA);
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("damageable")
  void truncatedMovie_opensOrFails_andEveryGrabReturns_andFramesBeforeTheCutMatch(MovieRecipe recipe)
      throws Exception {
    Path original = FfmpegTool.movie(recipe, FfmpegTool.movieDirectory());
    byte[] whole = Files.readAllBytes(original);
    List<int[]> reference = FfmpegTool.decodeAll(original, recipe.width, recipe.height);
    for (int percent : new int[] {3, 40, 90}) {
      int length = whole.length * percent / 100;
      Path cut = Files.write(dir.resolve(percent + "-" + recipe.fileName()), Arrays.copyOf(whole, length));
      readEveryFrameBounded(cut, recipe);
      // A cut takes bytes away and changes none: when the rest still opens, every frame of the
      // GOPs that end before the cut is the intact movie's.
      expectFramesMatch(cut, recipe, reference.subList(0, Math.min(reference.size(), framesBefore(original, length))));
    }
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("damageable")
  void corruptedMovie_opensOrFails_andEveryGrabReturns(MovieRecipe recipe) throws Exception {
    byte[] bytes = Files.readAllBytes(FfmpegTool.movie(recipe, FfmpegTool.movieDirectory()));
    Random random = new Random(recipe.name.hashCode());
    // Leave the first kilobyte, where the container says what it is, and scramble the rest in
    // short bursts, so parsing gets far and decoding meets garbage.
    for (int burst = 0; burst < 40; burst++) {
      int at = 1024 + random.nextInt(Math.max(1, bytes.length - 1100));
      for (int i = 0; i < 16 && at + i < bytes.length; i++) bytes[at + i] = (byte) random.nextInt(256);
    }
    readEveryFrameBounded(Files.write(dir.resolve("corrupt-" + recipe.fileName()), bytes), recipe);
  }

  // Opens the file and, when that works, grabs every frame it claims and a few beyond; each
  // grab may fail, but all of it must finish within the bound.
  private static void readEveryFrameBounded(Path file, MovieRecipe recipe) {
    assertTimeoutPreemptively(BOUND, () -> {
      MovieReader reader = openIfItOpens(file);
      if (reader == null) {
        return;
      }
      try (reader) {
        int[] pixels = new int[reader.width() * reader.height()];
        long frames = Math.min(reader.frameCount(), 4L * recipe.frames);
        for (int n = -1; n <= frames; n++) {
          grabIfItGrabs(reader, n, pixels);
        }
        for (int n = (int) frames - 1; n >= 0; n -= 7) {
          grabIfItGrabs(reader, n, pixels);
        }
      }
    }, file.getFileName().toString());
  }

  // The reader of a damaged file, or null when the damage keeps it from opening, which is allowed.
  private static MovieReader openIfItOpens(Path file) {
    try {
      return MovieReader.open(file.toString(), false);
    } catch (HResultException e) {
      return null;
    }
  }

  // Grabs frame n; a frame the damage reached may fail, and the next grab goes on.
  private static void grabIfItGrabs(MovieReader reader, int n, int[] pixels) {
    try {
      reader.grab(n, pixels);
    } catch (HResultException e) {
      // allowed
    }
  }

  // When the damaged file opens, each of the expected frames (the first ones) grabs without error
  // and matches ffmpeg's decode of the intact movie, alpha aside: the reader gives opaque pixels.
  private static void expectFramesMatch(Path file, MovieRecipe recipe, List<int[]> expected) {
    assertTimeoutPreemptively(BOUND, () -> {
      MovieReader reader = openIfItOpens(file);
      if (reader == null) {
        return;
      }
      try (reader) {
        assertTrue(reader.frameCount() >= expected.size(), file + ": " + reader.frameCount() + " frames");
        int[] pixels = new int[recipe.width * recipe.height];
        for (int n = 0; n < expected.size(); n++) {
          reader.grab(n, pixels);
          int[] opaque = expected.get(n).clone();
          for (int i = 0; i < opaque.length; i++) opaque[i] |= 0xFF000000;
          String mismatch = FrameComparison.mismatch(recipe, opaque, pixels);
          assertNull(mismatch, file.getFileName() + " frame " + n + ": " + mismatch);
        }
      }
    }, file.getFileName().toString());
  }

  // How many frames, from the first, belong to GOPs whose every packet ends before byte `end` of
  // the movie: decode order from the first packet up to a key packet, where every packet before
  // the key packet lies whole before `end`. A GOP's frames are shown after those of the GOPs
  // before it, so these are the first frames in presentation order too.
  static int framesBefore(Path movie, long end) throws Exception {
    Process p = new ProcessBuilder("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
        "packet=pos,size,flags", "-of", "compact=p=0", movie.toString())
        .redirectError(ProcessBuilder.Redirect.DISCARD).start();
    List<String> lines;
    try (var out = p.getInputStream()) {
      lines = new String(out.readAllBytes(), StandardCharsets.UTF_8).lines().toList();
    }
    assertTrue(p.waitFor(60, TimeUnit.SECONDS) && p.exitValue() == 0, "ffprobe listed the packets");
    int whole = 0;   // frames before the latest key packet so far
    int frames = 0;  // frames so far: packets the demuxer does not mark as discarded
    for (String line : lines) {
      Map<String, String> packet = new HashMap<>();
      for (String pair : line.split("\\|")) {
        String[] kv = pair.split("=", 2);
        if (kv.length == 2) packet.put(kv[0], kv[1]);
      }
      String flags = packet.getOrDefault("flags", "");
      if (flags.startsWith("K")) whole = frames;
      long pos;
      try {
        pos = Long.parseLong(packet.getOrDefault("pos", ""));
      } catch (NumberFormatException e) {
        return whole;  // no position to tell by
      }
      if (pos + Long.parseLong(packet.get("size")) > end) return whole;
      if (!flags.contains("D")) frames++;
    }
    return frames;
  }

  @Test
  void open_ofANonAsciiPath_findsTheFile() throws Exception {
    Path source = FfmpegTool.movie(TestMovies.MJPEG_AVI, FfmpegTool.movieDirectory());
    Path named = Files.copy(source, dir.resolve("film \u00e9t\u00e9 \u6620\u753b \ud83c\udfac.avi"));
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieReader reader = MovieReader.open(named.toString(), false)) {
        assertTrue(reader.frameCount() > 0);
      }
    });
  }
}
