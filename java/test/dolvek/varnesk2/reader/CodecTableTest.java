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
import dolvek.varnesk2.movies.MovieRecipe;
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

  static Stream<MovieRecipe> movies() {
    return TestMovies.all().stream();
  }

  static Stream<MovieRecipe> moviesWithAlpha() {
    return movies().filter(recipe -> recipe.alpha);
  }

  static Path movie(MovieRecipe recipe) throws Exception {
    return FfmpegTool.movie(recipe, FfmpegTool.movieDirectory());
  }

  // ffmpeg's frames of the movie, decoded once per test class.
  static List<int[]> reference(MovieRecipe recipe) throws Exception {
    List<int[]> frames = REFERENCES.get(recipe.name);
    if (frames == null) {
      frames = FfmpegTool.decodeAll(movie(recipe), recipe.width, recipe.height);
      assertEquals(recipe.frames, frames.size(), "ffmpeg decodes every generated frame");
      REFERENCES.put(recipe.name, frames);
    }
    return frames;
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("movies")
  void open_reportsSizeFrameCountAndDuration(MovieRecipe recipe) throws Exception {
    Path file = movie(recipe);
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieReader reader = MovieReader.open(file.toString(), false)) {
        assertEquals(recipe.width, reader.width(), "width");
        assertEquals(recipe.height, reader.height(), "height");
        assertEquals(recipe.frames, reader.frameCount(), "frame count");
        // The length is the frames' total display time; containers store it in their own time
        // base, so allow well under one frame of rounding.
        double expected = recipe.frames * recipe.frameDuration100ns();
        assertEquals(expected, reader.duration(), recipe.frameDuration100ns() / 4, "duration");
      }
    });
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("movies")
  void grab_inOrderRandomBackwardsAndRepeated_matchesFfmpeg(MovieRecipe recipe) throws Exception {
    Path file = movie(recipe);
    List<int[]> expected = reference(recipe);
    List<Integer> order = new ArrayList<>();
    IntStream.range(0, recipe.frames).forEach(order::add);
    List<Integer> shuffled = new ArrayList<>(order);
    Collections.shuffle(shuffled, new Random(recipe.name.hashCode()));
    order.addAll(shuffled.subList(0, Math.min(12, shuffled.size())));
    IntStream.range(0, recipe.frames).map(i -> recipe.frames - 1 - i).limit(8).forEach(order::add);
    int middle = recipe.frames / 2;
    order.addAll(List.of(middle, middle, middle, 0, 0, recipe.frames - 1));

    FramePattern pattern = recipe.pattern();
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieReader reader = MovieReader.open(file.toString(), true)) {
        int[] pixels = new int[recipe.width * recipe.height];
        for (int n : order) {
          reader.grab(n, pixels);
          if (pattern.hasCells()) assertEquals(n, pattern.frameNumber(pixels), "number shown by frame " + n);
          String mismatch = FrameComparison.mismatch(recipe, expected.get(n), pixels);
          if (mismatch != null) fail("frame " + n + " (after " + order.indexOf(n) + " grabs): " + mismatch);
        }
      }
    });
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("movies")
  void grab_outsideTheMovie_failsPromptlyAndLeavesTheReaderUsable(MovieRecipe recipe) throws Exception {
    Path file = movie(recipe);
    List<int[]> expected = reference(recipe);
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieReader reader = MovieReader.open(file.toString(), true)) {
        int[] pixels = new int[recipe.width * recipe.height];
        for (int outside : new int[] {-1, recipe.frames, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
          HResultException e = assertThrows(HResultException.class, () -> reader.grab(outside, pixels),
              "frame " + outside);
          assertTrue(e.code() < 0, e.getMessage());
        }
        reader.grab(1, pixels);
        assertNull(FrameComparison.mismatch(recipe, expected.get(1), pixels), "frame 1 after the failed grabs");
      }
    });
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("moviesWithAlpha")
  void keepAlpha_keepsTheSourcesAlphaOrMakesEveryPixelOpaque(MovieRecipe recipe) throws Exception {
    Path file = movie(recipe);
    List<int[]> expected = reference(recipe);
    assertTimeoutPreemptively(BOUND, () -> {
      int n = recipe.frames / 2;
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
        if (recipe.lossless ? k != e : Math.abs(k - e) > 1) fail("alpha of pixel " + i + " is " + k + ", ffmpeg has " + e);
        assertEquals(0xFF000000 | kept[i], opaque[i], "keepAlpha false changes alpha alone, pixel " + i);
      }
    });
  }
}
