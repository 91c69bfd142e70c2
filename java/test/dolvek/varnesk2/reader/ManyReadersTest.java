package dolvek.varnesk2.reader;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.movies.FfmpegTool;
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
import java.util.zip.CRC32;
import org.junit.jupiter.api.Test;

/**
 * As many readers as the process has cores (2 to 8), each on its own thread and reading every
 * frame in order at once, give exactly the pixels one reader alone gives. Readers made while
 * others live decode with fewer threads than one alone, so this also holds the output to being
 * the same whatever the thread count.
 */
class ManyReadersTest {
  private static final Duration BOUND = Duration.ofSeconds(180);

  /** One checksum per frame, every frame in order. */
  private static long[] frameChecksums(Path movie) throws Exception {
    try (MovieReader reader = MovieReader.open(movie.toString(), false)) {
      int[] pixels = new int[reader.width() * reader.height()];
      long[] sums = new long[(int) reader.frameCount()];
      byte[] bytes = new byte[pixels.length * 4];
      CRC32 crc = new CRC32();
      for (int n = 0; n < sums.length; n++) {
        reader.grab(n, pixels);
        for (int i = 0, j = 0; i < pixels.length; i++, j += 4) {
          bytes[j] = (byte) pixels[i];
          bytes[j + 1] = (byte) (pixels[i] >> 8);
          bytes[j + 2] = (byte) (pixels[i] >> 16);
          bytes[j + 3] = (byte) (pixels[i] >> 24);
        }
        crc.reset();
        crc.update(bytes);
        sums[n] = crc.getValue();
      }
      return sums;
    }
  }

  @Test
  void readersOnThreadsOfTheirOwn_giveTheFramesOfOneReaderAlone() {
    MovieRecipe recipe = TestMovies.H264_BFRAMES;
    int readers = Math.max(2, Math.min(8, Runtime.getRuntime().availableProcessors()));
    assertTimeoutPreemptively(BOUND, () -> {
      Path movie = FfmpegTool.movie(recipe, FfmpegTool.movieDirectory());
      long[] alone = frameChecksums(movie);
      ExecutorService pool = Executors.newFixedThreadPool(readers);
      try {
        List<Callable<long[]>> jobs = new ArrayList<>();
        for (int t = 0; t < readers; t++) jobs.add(() -> frameChecksums(movie));
        List<Future<long[]>> results = pool.invokeAll(jobs);
        for (int t = 0; t < readers; t++) {
          long[] got = results.get(t).get();
          assertArrayEquals(alone, got, "reader " + t + " of " + readers);
        }
      } finally {
        pool.shutdownNow();
      }
    });
  }
}
