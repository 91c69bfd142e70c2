package dolvek.varnesk2.reader;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.core.HResultException;
import dolvek.varnesk2.movies.FfmpegTool;
import dolvek.varnesk2.movies.FrameComparison;
import dolvek.varnesk2.movies.FramePattern;
import dolvek.varnesk2.movies.MovieSpec;
import dolvek.varnesk2.movies.TestMovies;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.ConcurrentHashMap;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every movie of the codec table, read through MovieReader and compared with ffmpeg's own
 * decode of the same file: size, length, and frames in every order a caller may ask for them.
 */
class CodecTableTest {
  private static final Duration BOUND = Duration.ofSeconds(90);
  private static final Map<String, List<int[]>> REFERENCES = new ConcurrentHashMap<>();

  static Stream<MovieSpec> movies() {
    return TestMovies.all().stream();
  }

  static Stream<MovieSpec> moviesWithAlpha() {
    return movies().filter(spec -> spec.alpha);
  }

  static Path movie(MovieSpec spec) throws Exception {
    return FfmpegTool.movie(spec, FfmpegTool.movieDirectory());
  }

  // ffmpeg's frames of the movie, decoded once per test class.
  static List<int[]> reference(MovieSpec spec) throws Exception {
    List<int[]> frames = REFERENCES.get(spec.name);
    if (frames == null) {
      frames = FfmpegTool.decodeAll(movie(spec), spec.width, spec.height);
      assertEquals(spec.frames, frames.size(), "ffmpeg decodes every generated frame");
      REFERENCES.put(spec.name, frames);
    }
    return frames;
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("movies")
  void open_reportsSizeFrameCountAndDuration(MovieSpec spec) throws Exception {
    Path file = movie(spec);
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieReader reader = MovieReader.open(file.toString(), false)) {
        assertEquals(spec.width, reader.width(), "width");
        assertEquals(spec.height, reader.height(), "height");
        assertEquals(spec.frames, reader.frameCount(), "frame count");
        // The length is the frames' total display time; containers store it in their own time
        // base, so allow well under one frame of rounding.
        double expected = spec.frames * spec.frameDuration100ns();
        assertEquals(expected, reader.duration(), spec.frameDuration100ns() / 4, "duration");
      }
    });
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("movies")
  void grab_inOrderRandomBackwardsAndRepeated_matchesFfmpeg(MovieSpec spec) throws Exception {
    Path file = movie(spec);
    List<int[]> expected = reference(spec);
    List<Integer> order = new ArrayList<>();
    IntStream.range(0, spec.frames).forEach(order::add);
    List<Integer> shuffled = new ArrayList<>(order);
    Collections.shuffle(shuffled, new Random(spec.name.hashCode()));
    order.addAll(shuffled.subList(0, Math.min(12, shuffled.size())));
    IntStream.range(0, spec.frames).map(i -> spec.frames - 1 - i).limit(8).forEach(order::add);
    int middle = spec.frames / 2;
    order.addAll(List.of(middle, middle, middle, 0, 0, spec.frames - 1));

    FramePattern pattern = spec.pattern();
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieReader reader = MovieReader.open(file.toString(), true)) {
        int[] pixels = new int[spec.width * spec.height];
        for (int n : order) {
          reader.grab(n, pixels);
          if (pattern.hasCells()) assertEquals(n, pattern.frameNumber(pixels), "number shown by frame " + n);
          String mismatch = FrameComparison.mismatch(spec, expected.get(n), pixels);
          if (mismatch != null) fail("frame " + n + " (after " + order.indexOf(n) + " grabs): " + mismatch);
        }
      }
    });
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("movies")
  void grab_outsideTheMovie_failsPromptlyAndLeavesTheReaderUsable(MovieSpec spec) throws Exception {
    Path file = movie(spec);
    List<int[]> expected = reference(spec);
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieReader reader = MovieReader.open(file.toString(), true)) {
        int[] pixels = new int[spec.width * spec.height];
        for (int outside : new int[] {-1, spec.frames, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
          HResultException e = assertThrows(HResultException.class, () -> reader.grab(outside, pixels),
              "frame " + outside);
          assertTrue(e.code() < 0, e.getMessage());
        }
        reader.grab(1, pixels);
        assertNull(FrameComparison.mismatch(spec, expected.get(1), pixels), "frame 1 after the failed grabs");
      }
    });
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("moviesWithAlpha")
  void keepAlpha_keepsTheSourcesAlphaOrMakesEveryPixelOpaque(MovieSpec spec) throws Exception {
    Path file = movie(spec);
    List<int[]> expected = reference(spec);
    assertTimeoutPreemptively(BOUND, () -> {
      int n = spec.frames / 2;
      int[] kept;
      int[] opaque;
      try (MovieReader reader = MovieReader.open(file.toString(), true)) {
        kept = reader.grab(n);
      }
      try (MovieReader reader = MovieReader.open(file.toString(), false)) {
        opaque = reader.grab(n);
      }
      assertTrue(IntStream.of(kept).anyMatch(p -> (p >>> 24) == 0), "some pixels are fully transparent");
      assertTrue(IntStream.of(kept).anyMatch(p -> (p >>> 24) == 0xFF), "some pixels are opaque");
      for (int i = 0; i < kept.length; i++) {
        int e = expected.get(n)[i] >>> 24;
        int k = kept[i] >>> 24;
        if (spec.lossless ? k != e : Math.abs(k - e) > 1) fail("alpha of pixel " + i + " is " + k + ", ffmpeg has " + e);
        assertEquals(0xFF000000 | kept[i], opaque[i], "keepAlpha false changes alpha alone, pixel " + i);
      }
    });
  }
}
