package dolvek.varnesk2.writer;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.MovieWriter;
import dolvek.varnesk2.core.HResultException;
import dolvek.varnesk2.movies.FfmpegTool;
import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Callers and places that get it wrong: bad arguments are refused in Java before any native
 * call, a closed writer refuses everything but close, a path that cannot be created fails
 * open with the reason's code, and a full device never hangs and its failure reaches Java.
 */
class WriterMisuseTest {
  private static final Duration BOUND = Duration.ofSeconds(60);
  private static final int PATH_NOT_FOUND = 0x80070003;
  private static Path dir;

  @BeforeAll
  static void makeDirectory() throws Exception {
    dir = Files.createTempDirectory("writer-misuse");
  }

  static Stream<Arguments> badOpenArguments() {
    String path = "unused.avi";
    return Stream.of(
        Arguments.of("null path", (Executable) () -> MovieWriter.open((String) null, 4, 4, 400_000, false, null)),
        Arguments.of("null Path", (Executable) () -> MovieWriter.open((Path) null, 4, 4, 400_000, false, null)),
        Arguments.of("builder without a size", (Executable) () -> MovieWriter.builder(Path.of(path)).open()),
        Arguments.of("builder with a bad rate", (Executable) () -> MovieWriter.builder(Path.of(path)).framesPerSecond(0)),
        Arguments.of("zero width", (Executable) () -> MovieWriter.open(path, 0, 4, 400_000, false, null)),
        Arguments.of("negative height", (Executable) () -> MovieWriter.open(path, 4, -4, 400_000, false, null)),
        Arguments.of("frame bytes overflow", (Executable) () -> MovieWriter.open(path, 32768, 16384, 400_000, false, null)),
        Arguments.of("zero duration", (Executable) () -> MovieWriter.open(path, 4, 4, 0, false, null)),
        Arguments.of("negative duration", (Executable) () -> MovieWriter.open(path, 4, 4, -1, false, null)),
        Arguments.of("zero rate", (Executable) () -> MovieWriter.frameDuration(0)),
        Arguments.of("not a rate", (Executable) () -> MovieWriter.frameDuration(Double.NaN)),
        Arguments.of("infinite rate", (Executable) () -> MovieWriter.frameDuration(Double.POSITIVE_INFINITY)),
        Arguments.of("a rate too high", (Executable) () -> MovieWriter.frameDuration(1e8)));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("badOpenArguments")
  void badArguments_areRefusedInJava(String what, Executable call) {
    assertThrows(IllegalArgumentException.class, call, what);
    assertTrue(Files.notExists(Path.of("unused.avi")), what + " created a file");
  }

  @Test
  void frameDuration_roundsTenMillionOverTheRate() {
    assertEquals(333_667, MovieWriter.frameDuration(29.97));
    assertEquals(400_000, MovieWriter.frameDuration(25));
    assertEquals(10_000_000, MovieWriter.frameDuration(1));
  }

  @Test
  void wrongArrays_areRefused_andTheNextFrameIsWrittenRight() throws Exception {
    Path file = dir.resolve("wrong-arrays.avi");
    assertTimeoutPreemptively(BOUND, () -> {
      try (MovieWriter writer = MovieWriter.open(file.toString(), 16, 8, 400_000, true, null)) {
        writer.write(Frames.frame(16, 8, 0));
        assertThrows(IllegalArgumentException.class, () -> writer.write(new int[16 * 8 - 1]));
        assertThrows(IllegalArgumentException.class, () -> writer.write(new int[16 * 8 + 1]));
        assertThrows(IllegalArgumentException.class, () -> writer.write((int[]) null));
        assertThrows(IllegalArgumentException.class, () -> writer.write((BufferedImage) null));
        assertThrows(IllegalArgumentException.class,
            () -> writer.write(new BufferedImage(16, 9, BufferedImage.TYPE_INT_ARGB)));
        writer.write(Frames.frame(16, 8, 1));
        assertEquals(2, writer.framesWritten());
      }
    });
    Frames.assertExact("after wrong arrays", 16, 8, true, 2, FfmpegTool.decodeAll(file, 16, 8));
  }

  @Test
  void closedWriter_refusesEverythingButClose() throws Exception {
    Path file = dir.resolve("closed.avi");
    assertTimeoutPreemptively(BOUND, () -> {
      MovieWriter writer = MovieWriter.open(file.toString(), 4, 4, 400_000, false, "H.264");
      writer.close();
      assertThrows(IllegalStateException.class, () -> writer.write(new int[16]));
      assertThrows(IllegalStateException.class,
          () -> writer.write(new BufferedImage(4, 4, BufferedImage.TYPE_INT_ARGB)));
      assertThrows(IllegalStateException.class, writer::width);
      assertThrows(IllegalStateException.class, writer::framesWritten);
      assertThrows(IllegalStateException.class, writer::compressorName);
      assertDoesNotThrow(writer::close);
    });
  }

  @Test
  void missingDirectory_failsOpenWithPathNotFound() {
    Path file = dir.resolve("no-such-directory").resolve("out.avi");
    HResultException e = assertThrows(HResultException.class,
        () -> MovieWriter.open(file.toString(), 4, 4, 400_000, false, null));
    assertEquals(PATH_NOT_FOUND, e.code(), e.getMessage());
    assertTrue(Files.notExists(file.getParent()), "the directory was made");
  }

  // Nothing fits on the device: the failure comes up through a write or the close, at once,
  // and every later write and the close say so too.
  @Test
  void fullDevice_neverHangs_andTheFailureReachesJava() {
    Path full = Path.of("/dev/full");
    org.junit.jupiter.api.Assumptions.assumeTrue(Files.isWritable(full), "no /dev/full here");
    assertTimeoutPreemptively(BOUND, () -> {
      MovieWriter writer;
      try {
        writer = MovieWriter.open(full.toString(), 64, 48, 400_000, false, null);
      } catch (HResultException e) {
        return;  // failing at once is as good as failing later
      }
      HResultException failure = null;
      for (int n = 0; n < 200 && failure == null; n++) {
        try {
          writer.write(Frames.frame(64, 48, n));
        } catch (HResultException e) {
          failure = e;
        }
      }
      if (failure != null) {
        assertThrows(HResultException.class, () -> writer.write(Frames.frame(64, 48, 0)),
            "a write after the failure");
        assertThrows(HResultException.class, writer::close, "the close after the failure");
      } else {
        assertThrows(HResultException.class, writer::close, "200 frames written to a full device");
      }
      assertDoesNotThrow(writer::close);
    });
  }
}
