package dolvek.varnesk2.reader;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.core.HResultException;
import dolvek.varnesk2.movies.FfmpegTool;
import dolvek.varnesk2.movies.MovieRecipe;
import dolvek.varnesk2.movies.TestMovies;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Arrays;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Files that are not movies, or are damaged movies: opening them fails with a negative code, or
 * the damage shows as failed grabs; nothing crashes the JVM or hangs.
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
      HResultException e = assertThrows(HResultException.class, () -> MovieReader.open(file.toString(), false));
      assertTrue(e.code() < 0, e.getMessage());
    });
  }

  static Stream<MovieRecipe> damageable() {
    return Stream.of(TestMovies.H264_BFRAMES, TestMovies.MPEG2_TS, TestMovies.VP9, TestMovies.MJPEG_AVI,
        TestMovies.QTRLE_ALPHA);
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("damageable")
  void truncatedMovie_opensOrFails_andEveryGrabReturns(MovieRecipe recipe) throws Exception {
    byte[] whole = Files.readAllBytes(FfmpegTool.movie(recipe, FfmpegTool.movieDirectory()));
    for (int percent : new int[] {3, 40, 90}) {
      Path cut = Files.write(dir.resolve(percent + "-" + recipe.fileName()),
          Arrays.copyOf(whole, whole.length * percent / 100));
      readEveryFrameBounded(cut, recipe);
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
  // grab may fail with a negative code, but all of it must finish within the bound.
  private static void readEveryFrameBounded(Path file, MovieRecipe recipe) {
    assertTimeoutPreemptively(BOUND, () -> {
      MovieReader reader;
      try {
        reader = MovieReader.open(file.toString(), false);
      } catch (HResultException e) {
        assertTrue(e.code() < 0, e.getMessage());
        return;
      }
      try (reader) {
        int[] pixels = new int[reader.width() * reader.height()];
        long frames = Math.min(reader.frameCount(), 4L * recipe.frames);
        for (int n = -1; n <= frames; n++) {
          try {
            reader.grab(n, pixels);
          } catch (HResultException e) {
            assertTrue(e.code() < 0, e.getMessage());
          }
        }
        for (int n = (int) frames - 1; n >= 0; n -= 7) {
          try {
            reader.grab(n, pixels);
          } catch (HResultException e) {
            assertTrue(e.code() < 0, e.getMessage());
          }
        }
      }
    }, file.getFileName().toString());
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
