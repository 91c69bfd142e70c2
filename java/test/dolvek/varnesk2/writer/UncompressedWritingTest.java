package dolvek.varnesk2.writer;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.MovieWriter;
import dolvek.varnesk2.core.DSMovieOutputGraph;
import dolvek.varnesk2.movies.FfmpegTool;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Uncompressed AVI files written frame by frame, checked against ffprobe's count, size and rate,
 * ffmpeg's decode (the frames sent, alpha forced or kept, rows top-down) and our own reader;
 * and the raw native methods' ways of ending a file.
 */
class UncompressedWritingTest {
  private static final Duration BOUND = Duration.ofSeconds(90);
  private static Path dir;

  @BeforeAll
  static void makeDirectory() throws Exception {
    dir = Files.createTempDirectory("uncompressed-writing");
  }

  static Stream<Arguments> shapes() {
    return Stream.of(
        Arguments.of(64, 48, 400_000L, false, 12),
        Arguments.of(64, 48, 400_000L, true, 12),
        Arguments.of(33, 17, 333_667L, false, 7),  // odd sizes, a rate of 30000/1001
        Arguments.of(33, 17, 333_667L, true, 7),
        Arguments.of(1, 1, 1_000_000L, true, 3));
  }

  @ParameterizedTest(name = "{0}x{1} at {2}, alpha {3}")
  @MethodSource("shapes")
  void written_isWhatWasSent_toFfmpegAndToOurReader(int width, int height, long duration,
      boolean alpha, int frames) throws Exception {
    Path file = dir.resolve("raw-" + width + "x" + height + "-" + duration + "-" + alpha + ".avi");
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieWriter writer = MovieWriter.open(file.toString(), width, height, duration, alpha, null)) {
        for (int n = 0; n < frames; n++) writer.write(Frames.frame(width, height, n));
        assertEquals(frames, writer.framesWritten());
      }
    });
    Probe probe = Probe.of(file);
    assertEquals(frames, probe.frames, "frames ffprobe counts");
    assertEquals(width, probe.width);
    assertEquals(height, probe.height);
    assertEquals(Probe.rateOf(duration), probe.rate);
    assertEquals("rawvideo", probe.codec);
    String what = file.getFileName().toString();
    Frames.assertExact(what + " through ffmpeg", width, height, alpha, frames,
        FfmpegTool.decodeAll(file, width, height));

    try (MovieReader reader = MovieReader.open(file.toString(), alpha)) {
      assertEquals(frames, reader.frameCount());
      assertEquals(width, reader.width());
      assertEquals(height, reader.height());
      for (int n = 0; n < frames; n++) {
        assertArrayEquals(Frames.stored(Frames.frame(width, height, n), alpha), reader.grab(n),
            what + ": frame " + n + " read back");
      }
    }
  }

  @Test
  void closedRightAfterOpen_leavesAFileWithNoFramesThatFfprobeOpens() throws Exception {
    Path file = dir.resolve("no-frames.avi");
    assertTimeoutPreemptively(BOUND, () -> MovieWriter.open(file.toString(), 16, 8, 400_000, false, null).close());
    Probe probe = Probe.of(file);
    assertEquals(0, probe.frames);
    assertEquals(16, probe.width);
  }

  @Test
  void closedStraightAfterManyFrames_losesNone() throws Exception {
    Path file = dir.resolve("many.avi");
    int frames = 300;
    int[][] sent = new int[frames][];
    for (int n = 0; n < frames; n++) sent[n] = Frames.frame(32, 16, n);
    assertTimeoutPreemptively(BOUND, () -> {
      MovieWriter writer = MovieWriter.open(file.toString(), 32, 16, 400_000, false, null);
      for (int[] frame : sent) writer.write(frame);
      writer.close();
    });
    assertEquals(frames, Probe.of(file).frames);
    Frames.assertExact("many frames", 32, 16, false, frames, FfmpegTool.decodeAll(file, 32, 16));
  }

  // The contract class directly: the end of the stream posted with null, then the release;
  // the release alone; the same object used for a second file after its release; and a
  // release straight after the init.
  @Test
  void nativeMethods_endTheFileWithNullOrRelease_andTheObjectWritesASecondFile() throws Exception {
    Path first = dir.resolve("native-first.avi");
    Path second = dir.resolve("native-second.avi");
    Path empty = dir.resolve("native-empty.avi");
    assertTimeoutPreemptively(BOUND, () -> {
      DSMovieOutputGraph graph = new DSMovieOutputGraph();
      assertEquals(0, graph.init(first.toString(), 16, 8, 400_000, true, null) & 0x80000000);
      for (int n = 0; n < 5; n++) assertEquals(0, graph.putPixels(Frames.frame(16, 8, n)));
      assertEquals(0, graph.putPixels(null), "the end of stream finished the file");
      graph.release();

      assertEquals(0, graph.init(second.toString(), 16, 8, 400_000, true, null) & 0x80000000);
      for (int n = 0; n < 4; n++) assertEquals(0, graph.putPixels(Frames.frame(16, 8, n)));
      graph.release();
      graph.release();

      assertEquals(0, graph.init(empty.toString(), 16, 8, 400_000, false, null) & 0x80000000);
      graph.release();
    });
    assertEquals(0, Probe.of(empty).frames, "released right after init");
    Frames.assertExact("first file", 16, 8, true, 5, FfmpegTool.decodeAll(first, 16, 8));
    Frames.assertExact("second file", 16, 8, true, 4, FfmpegTool.decodeAll(second, 16, 8));
  }
}
