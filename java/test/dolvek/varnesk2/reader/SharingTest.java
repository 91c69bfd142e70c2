package dolvek.varnesk2.reader;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.movies.FfmpegTool;
import dolvek.varnesk2.movies.FramePattern;
import dolvek.varnesk2.movies.MovieRecipe;
import dolvek.varnesk2.movies.TestMovies;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Readers used the way a program with a pool of threads uses them: one reader shared by several
 * threads, and several readers of one file at once, each opened on one thread and read on
 * another. Every grab gives the frame it asked for.
 */
class SharingTest {
  private static final Duration BOUND = Duration.ofSeconds(120);
  private static final MovieRecipe RECIPE = TestMovies.H264_BFRAMES;
  private static final int THREADS = 4;
  private static Path movie;

  @BeforeAll
  static void makeMovie() throws Exception {
    movie = FfmpegTool.movie(RECIPE, FfmpegTool.movieDirectory());
  }

  /** Grabs every frame in the order 0, stride, 2 * stride, ... and answers how many were wrong. */
  private static int wrongFrames(MovieReader reader, int stride) throws Exception {
    FramePattern pattern = new FramePattern(reader.width(), reader.height(), false, 0);
    int frames = (int) reader.frameCount();
    int[] pixels = new int[reader.width() * reader.height()];
    int wrong = 0;
    for (int k = 0; k < frames; k++) {
      int n = (int) ((long) k * stride % frames);
      reader.grab(n, pixels);
      if (pattern.frameNumber(pixels) != n) wrong++;
    }
    return wrong;
  }

  private static List<Integer> runOnThreads(List<Callable<Integer>> jobs) throws Exception {
    ExecutorService pool = Executors.newFixedThreadPool(jobs.size());
    try {
      List<Integer> results = new ArrayList<>();
      for (Future<Integer> f : pool.invokeAll(jobs)) results.add(f.get());
      return results;
    } finally {
      pool.shutdownNow();
    }
  }

  // Strides prime to the frame count, so each thread asks for every frame once, in its own order.
  private static final int[] STRIDES = {1, 7, 11, 13};

  @Test
  void oneReader_sharedByThreads_givesEachGrabItsFrame() {
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieReader reader = MovieReader.open(movie.toString(), false)) {
        List<Callable<Integer>> jobs = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
          int stride = STRIDES[t];
          jobs.add(() -> wrongFrames(reader, stride));
        }
        assertEquals(List.of(0, 0, 0, 0), runOnThreads(jobs));
      }
    });
  }

  @Test
  void readersOfOneFile_onThreadsOfTheirOwn_eachGiveTheirFrames() {
    assertTimeoutPreemptively(BOUND, () -> {
      // Opened here, read and closed on the pool's threads.
      List<MovieReader> readers = new ArrayList<>();
      try {
        for (int t = 0; t < THREADS; t++) readers.add(MovieReader.open(movie.toString(), false));
        List<Callable<Integer>> jobs = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
          MovieReader reader = readers.get(t);
          int stride = STRIDES[t];
          jobs.add(() -> {
            try (reader) {
              return wrongFrames(reader, stride);
            }
          });
        }
        assertEquals(List.of(0, 0, 0, 0), runOnThreads(jobs));
      } finally {
        for (MovieReader r : readers) r.close();
      }
    });
  }
}
