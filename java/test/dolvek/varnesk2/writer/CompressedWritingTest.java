package dolvek.varnesk2.writer;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.MovieWriter;
import dolvek.varnesk2.core.DSMovieOutputGraph;
import dolvek.varnesk2.movies.FfmpegTool;
import dolvek.varnesk2.movies.FramePattern;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Files written through each listed compressor: ffprobe counts them right and ffmpeg decodes
 * them, lossless ones exactly and lossy ones close; names that are not listed write
 * uncompressed; and closing straight after the last frame loses none, also while frames are
 * still inside an inter-frame encoder.
 */
class CompressedWritingTest {
  private static final Duration BOUND = Duration.ofSeconds(120);
  private static final int WIDTH = 64;
  private static final int HEIGHT = 48;
  private static final List<String> LOSSLESS = List.of("FFV1", "HuffYUV", "Ut Video");
  private static Path dir;

  @BeforeAll
  static void makeDirectory() throws Exception {
    dir = Files.createTempDirectory("compressed-writing");
  }

  static Stream<String> compressors() {
    return MovieWriter.compressorNames().stream();
  }

  private static Path write(String name, String compressor, boolean alpha, int frames) {
    Path file = dir.resolve(name + ".avi");
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieWriter writer = MovieWriter.open(file.toString(), WIDTH, HEIGHT, 400_000, alpha, compressor)) {
        for (int n = 0; n < frames; n++) writer.write(Frames.frame(WIDTH, HEIGHT, n));
      }
    });
    return file;
  }

  private static String fileName(String compressor) {
    return compressor.replaceAll("[^A-Za-z0-9]", "_");
  }

  @Test
  void compressorNames_areUnmodifiableAndHoldTheStockFour() {
    List<String> names = MovieWriter.compressorNames();
    assertTrue(names.containsAll(List.of("FFV1", "Motion JPEG", "MPEG-4 Part 2", "H.264")), names.toString());
    assertThrows(UnsupportedOperationException.class, () -> names.add("more"));
    assertEquals(names, MovieWriter.compressorNames(), "the same list, in the same order, every time");
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("compressors")
  void eachCompressor_writesAFileFfmpegCountsAndDecodes(String compressor) throws Exception {
    int frames = 10;
    Path file = write(fileName(compressor), compressor, false, frames);
    Probe probe = Probe.of(file);
    assertEquals(frames, probe.frames, compressor + ": frames ffprobe counts");
    assertEquals(WIDTH, probe.width);
    assertEquals(HEIGHT, probe.height);
    assertEquals(Probe.rateOf(400_000), probe.rate);
    assertTrue(!probe.codec.equals("rawvideo"), compressor + " wrote " + probe.codec);
    List<int[]> decoded = FfmpegTool.decodeAll(file, WIDTH, HEIGHT);
    if (LOSSLESS.contains(compressor)) {
      Frames.assertExact(compressor, WIDTH, HEIGHT, false, frames, decoded);
    } else {
      Frames.assertClose(compressor, WIDTH, HEIGHT, frames, decoded);
    }
  }

  @Test
  void losslessWithAlpha_keepsEveryPixelExactly() throws Exception {
    Path file = write("FFV1-alpha", "FFV1", true, 6);
    Frames.assertExact("FFV1 with alpha", WIDTH, HEIGHT, true, 6, FfmpegTool.decodeAll(file, WIDTH, HEIGHT));
  }

  @ParameterizedTest
  @ValueSource(strings = {"", "no such compressor", "h.264", "motion jpeg"})
  void unlistedNames_writeUncompressed(String compressor) throws Exception {
    Path file = write("unlisted-" + fileName(compressor) + compressor.length(), compressor, false, 3);
    Probe probe = Probe.of(file);
    assertEquals("rawvideo", probe.codec);
    Frames.assertExact("'" + compressor + "'", WIDTH, HEIGHT, false, 3, FfmpegTool.decodeAll(file, WIDTH, HEIGHT));
  }

  static Stream<Arguments> endings() {
    return Stream.of(
        Arguments.of("MPEG-4 Part 2", false), Arguments.of("MPEG-4 Part 2", true),
        Arguments.of("H.264", false), Arguments.of("H.264", true),
        Arguments.of(null, true));
  }

  // close() ends the stream and waits for the file's end before it releases; the raw release
  // posts the end of stream and stops the graph at once, while the last frames are still
  // inside the encoder.
  @ParameterizedTest(name = "{0}, raw release {1}")
  @MethodSource("endings")
  void closedStraightAfterTheLastOfManyFrames_losesNone(String compressor, boolean rawRelease)
      throws Exception {
    int frames = 120;
    Path file;
    if (rawRelease) {
      file = dir.resolve("many-raw-" + (compressor == null ? "uncompressed" : fileName(compressor)) + ".avi");
      assertTimeoutPreemptively(BOUND, () -> {
        DSMovieOutputGraph graph = new DSMovieOutputGraph();
        assertTrue(graph.init(file.toString(), WIDTH, HEIGHT, 400_000, false, compressor) >= 0);
        for (int n = 0; n < frames; n++) assertEquals(0, graph.putPixels(Frames.frame(WIDTH, HEIGHT, n)));
        graph.release();
      });
    } else {
      file = write("many-" + fileName(compressor), compressor, false, frames);
    }
    assertEquals(frames, Probe.of(file).frames, compressor);
    List<int[]> decoded = FfmpegTool.decodeAll(file, WIDTH, HEIGHT);
    assertEquals(frames, decoded.size());
    FramePattern pattern = new FramePattern(WIDTH, HEIGHT, true, 0);
    for (int n = 0; n < frames; n++) {
      assertEquals(n, pattern.frameNumber(decoded.get(n)), compressor + ": the frame shown at " + n);
    }
  }
}
