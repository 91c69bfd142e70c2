package dolvek.varnesk2.reader;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.movies.FfmpegTool;
import dolvek.varnesk2.movies.MovieRecipe;
import dolvek.varnesk2.movies.TestMovies;
import dolvek.varnesk2.filters.DSSampleGrabber;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * Callers that get it wrong, through MovieReader and through the raw native methods: each gets
 * a negative status or a Java exception, the pixel array is never written, and the JVM lives on
 * to run the next test.
 */
class MisuseTest {
  private static final Duration BOUND = Duration.ofSeconds(60);
  private static final MovieRecipe RECIPE = TestMovies.MJPEG_AVI;
  private static Path movie;

  @BeforeAll
  static void makeMovie() throws Exception {
    movie = FfmpegTool.movie(RECIPE, FfmpegTool.movieDirectory());
  }

  private static void bounded(Executable body) {
    assertTimeoutPreemptively(BOUND, body);
  }

  private static int[] marked(int length) {
    int[] pixels = new int[length];
    Arrays.fill(pixels, 0x12345678);
    return pixels;
  }

  @Test
  void movieReader_afterClose_throwsIllegalStateForEveryCall_andCloseAgainIsHarmless() {
    bounded(() -> {
      MovieReader reader = MovieReader.open(movie.toString(), false);
      reader.close();
      int[] pixels = new int[RECIPE.width * RECIPE.height];
      assertThrows(IllegalStateException.class, () -> reader.grab(0, pixels));
      assertThrows(IllegalStateException.class, () -> reader.grab(0));
      assertThrows(IllegalStateException.class, reader::width);
      assertThrows(IllegalStateException.class, reader::frameCount);
      assertDoesNotThrow(reader::close);
    });
  }

  @Test
  void movieReader_nullOrShortArray_isRefusedInJava_andTheArrayIsUntouched() {
    bounded(() -> {
      try (MovieReader reader = MovieReader.open(movie.toString(), false)) {
        assertThrows(NullPointerException.class, () -> reader.grab(0, (int[]) null));
        int[] shortArray = marked(RECIPE.width * RECIPE.height - 1);
        assertThrows(IllegalArgumentException.class, () -> reader.grab(0, shortArray));
        assertArrayEquals(marked(shortArray.length), shortArray);
        assertEquals(RECIPE.width * RECIPE.height, reader.grab(0).length, "and the reader still works");
      }
    });
  }

  @Test
  void movieReader_closedByAnotherThreadWhileGrabbing_endsTheGrabsCleanly() {
    bounded(() -> {
      MovieReader reader = MovieReader.open(movie.toString(), false);
      int[] pixels = new int[RECIPE.width * RECIPE.height];
      Throwable[] ended = {null};
      Thread grabbing = new Thread(() -> {
        try {
          for (int n = 0; ; n = (n + 7) % RECIPE.frames) reader.grab(n, pixels);
        } catch (Throwable t) {
          ended[0] = t;
        }
      });
      grabbing.start();
      Thread.sleep(200);
      reader.close();
      grabbing.join();
      assertTrue(ended[0] instanceof IllegalStateException, String.valueOf(ended[0]));
    });
  }

  /** How many of this process's open files are the movie. */
  private static long openCopiesOfMovie() throws IOException {
    Path target = movie.toRealPath();
    try (Stream<Path> fds = Files.list(Path.of("/proc/self/fd"))) {
      return fds.filter(fd -> {
        try {
          return Files.readSymbolicLink(fd).equals(target);
        } catch (IOException gone) {
          return false;  // closed while listed
        }
      }).count();
    }
  }

  @Test
  void movieReader_neverClosed_isReleasedOnceUnreachable() {
    bounded(() -> {
      assertEquals(0, openCopiesOfMovie(), "no reader of the movie is open before");
      for (int i = 0; i < 4; i++) {
        MovieReader forgotten = MovieReader.open(movie.toString(), false);
        forgotten.grab(i);
      }
      assertTrue(openCopiesOfMovie() >= 4, "each reader holds the movie open");
      // Collections until the cleaner has released every graph, and with it the file.
      while (openCopiesOfMovie() > 0) {
        System.gc();
        Thread.sleep(20);
      }
    });
  }

  @Test
  void rawGrab_onObjectsThatAreNotReady_answersNegativeAndLeavesTheArray() {
    bounded(() -> {
      int[] pixels = marked(RECIPE.width * RECIPE.height);

      DSSampleGrabber fresh = new DSSampleGrabber();
      assertTrue(fresh.nativeGrabPixels(0, pixels) < 0, "fresh object");

      DSSampleGrabber partial = new DSSampleGrabber();
      assertTrue(partial.nativeInit(movie.resolveSibling("no-such-movie.avi").toString(), false) < 0);
      assertTrue(partial.nativeGrabPixels(0, pixels) < 0, "partial object");
      partial.nativeRelease();

      DSSampleGrabber released = new DSSampleGrabber();
      assertEquals(0, released.nativeInit(movie.toString(), false));
      released.nativeRelease();
      assertTrue(released.nativeGrabPixels(0, pixels) < 0, "released object");
      released.nativeRelease();

      assertArrayEquals(marked(pixels.length), pixels);
    });
  }

  @Test
  void rawGrab_onAReadyObject_withNullOrShortArray_answersNegativeAndWritesNothing() {
    bounded(() -> {
      DSSampleGrabber grabber = new DSSampleGrabber();
      try {
        assertEquals(0, grabber.nativeInit(movie.toString(), false));
        assertTrue(grabber.nativeGrabPixels(0, null) < 0, "null array");
        for (int length : new int[] {0, 1, RECIPE.width, RECIPE.width * RECIPE.height - 1}) {
          int[] shortArray = marked(length);
          assertTrue(grabber.nativeGrabPixels(0, shortArray) < 0, "array of " + length);
          assertArrayEquals(marked(length), shortArray);
        }
        int[] exact = marked(RECIPE.width * RECIPE.height);
        assertEquals(0, grabber.nativeGrabPixels(0, exact), "an array of one frame still works");
      } finally {
        grabber.nativeRelease();
      }
    });
  }

  @Test
  void rawInit_withNullPath_answersNegative_andReleaseTwiceIsHarmless() {
    bounded(() -> {
      DSSampleGrabber grabber = new DSSampleGrabber();
      assertTrue(grabber.nativeInit(null, false) < 0);
      grabber.nativeRelease();
      grabber.nativeRelease();
    });
  }

  @Test
  void valueFields_keepTheirValuesAfterRelease() {
    bounded(() -> {
      DSSampleGrabber grabber = new DSSampleGrabber();
      assertEquals(0, grabber.nativeInit(movie.toString(), false));
      grabber.nativeRelease();
      assertEquals(RECIPE.width, grabber.width());
      assertEquals(RECIPE.height, Math.abs(grabber.height()));
      assertEquals(RECIPE.frames, grabber.frameCount());
      assertTrue(grabber.duration() > 0);
    });
  }
}
