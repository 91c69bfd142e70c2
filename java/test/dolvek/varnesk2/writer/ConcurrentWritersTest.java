package dolvek.varnesk2.writer;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;

import dolvek.varnesk2.MovieWriter;
import dolvek.varnesk2.movies.FfmpegTool;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;

/** Several writers on several threads at once, uncompressed and compressed: each file is right. */
class ConcurrentWritersTest {
  private static final Duration BOUND = Duration.ofSeconds(120);

  @Test
  void writersOnSeveralThreads_eachWriteTheirOwnFileRight() throws Exception {
    Path dir = Files.createTempDirectory("concurrent-writers");
    int writers = Math.max(2, Math.min(8, Runtime.getRuntime().availableProcessors()));
    String[] compressors = {null, "FFV1"};
    int frames = 20;
    List<Path> files = new ArrayList<>();
    for (int i = 0; i < writers; i++) files.add(dir.resolve("writer-" + i + ".avi"));
    ExecutorService pool = Executors.newFixedThreadPool(writers);
    try {
      assertTimeoutPreemptively(BOUND, () -> {
        List<Future<?>> done = new ArrayList<>();
        for (int i = 0; i < writers; i++) {
          Path file = files.get(i);
          String compressor = compressors[i % compressors.length];
          int width = 24 + 8 * i;
          done.add(pool.submit(() -> {
            try (MovieWriter writer = MovieWriter.open(file.toString(), width, 16, 400_000, true, compressor)) {
              for (int n = 0; n < frames; n++) writer.write(Frames.frame(width, 16, n));
            }
            return null;
          }));
        }
        for (Future<?> f : done) f.get();
      });
    } finally {
      pool.shutdownNow();
    }
    for (int i = 0; i < writers; i++) {
      int width = 24 + 8 * i;
      assertEquals(frames, Probe.of(files.get(i)).frames, files.get(i).toString());
      Frames.assertExact(files.get(i).getFileName().toString(), width, 16, true, frames,
          FfmpegTool.decodeAll(files.get(i), width, 16));
    }
  }
}
