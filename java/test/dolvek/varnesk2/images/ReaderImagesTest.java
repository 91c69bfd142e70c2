package dolvek.varnesk2.images;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import dolvek.varnesk2.FrameRate;
import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.MovieWriter;
import dolvek.varnesk2.movies.FramePattern;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferInt;
import java.nio.file.Path;
import java.time.Duration;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The reader's Java-facing additions: frames as images, the frame rate and the length, on a
 * small uncompressed movie with alpha written at 29.97 frames per second.
 */
class ReaderImagesTest {
  private static final int WIDTH = 24;
  private static final int HEIGHT = 16;
  private static final int FRAMES = 6;
  private static final FramePattern PATTERN = new FramePattern(WIDTH, HEIGHT, true, 0);

  @TempDir static Path dir;
  private static Path movie;

  @BeforeAll
  static void writeMovie() throws Exception {
    movie = dir.resolve("ntsc.avi");
    try (MovieWriter writer = MovieWriter.open(movie, WIDTH, HEIGHT,
        MovieWriter.frameDuration(29.97), true, null)) {
      for (int n = 0; n < FRAMES; n++) {
        writer.write(PATTERN.argb(n));
      }
    }
  }

  @Test
  void grabImage_holdsTheSamePixelsAsGrab_andGrabIntoRefillsTheSameArray() throws Exception {
    for (boolean alpha : new boolean[] {true, false}) {
      try (MovieReader reader = MovieReader.open(movie, alpha)) {
        BufferedImage reused = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_ARGB);
        int[] backing = ((DataBufferInt) reused.getRaster().getDataBuffer()).getData();
        for (int n = FRAMES - 1; n >= 0; n--) {
          int[] pixels = reader.grab(n);
          BufferedImage image = reader.grabImage(n);
          assertEquals(BufferedImage.TYPE_INT_ARGB, image.getType());
          assertArrayEquals(pixels, image.getRGB(0, 0, WIDTH, HEIGHT, null, 0, WIDTH),
              "grabImage of frame " + n + ", alpha " + alpha);
          reader.grab(n, reused);
          assertSame(backing, ((DataBufferInt) reused.getRaster().getDataBuffer()).getData());
          assertArrayEquals(pixels, backing, "grab into an image, frame " + n + ", alpha " + alpha);
          if (alpha) {
            assertArrayEquals(PATTERN.argb(n), pixels, "frame " + n + " as written");
          }
        }
      }
    }
  }

  static Stream<Arguments> unsuitableImages() {
    BufferedImage larger = new BufferedImage(WIDTH + 2, HEIGHT + 2, BufferedImage.TYPE_INT_ARGB);
    return Stream.of(
        Arguments.of("TYPE_INT_RGB", new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB)),
        Arguments.of("TYPE_4BYTE_ABGR", new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_4BYTE_ABGR)),
        Arguments.of("one row short", new BufferedImage(WIDTH, HEIGHT - 1, BufferedImage.TYPE_INT_ARGB)),
        Arguments.of("one column wide", new BufferedImage(WIDTH + 1, HEIGHT, BufferedImage.TYPE_INT_ARGB)),
        Arguments.of("a sub-image", larger.getSubimage(1, 1, WIDTH, HEIGHT)));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("unsuitableImages")
  void grabInto_anUnsuitableImage_isRefusedAndLeavesItAlone(String what, BufferedImage image)
      throws Exception {
    image.setRGB(0, 0, 0x12345678);
    int before = image.getRGB(0, 0);
    try (MovieReader reader = MovieReader.open(movie, true)) {
      assertThrows(IllegalArgumentException.class, () -> reader.grab(0, image), what);
      assertThrows(NullPointerException.class, () -> reader.grab(0, (BufferedImage) null));
    }
    assertEquals(before, image.getRGB(0, 0), what + " was written");
  }

  @Test
  void frameRateAndLength_comeFromTheFramesWritten() throws Exception {
    try (MovieReader reader = MovieReader.open(movie, false)) {
      FrameRate rate = reader.frameRate();
      assertEquals(333_667, rate.frameDuration());
      assertEquals(10_000_000.0 / 333_667, rate.framesPerSecond(), 1e-9);
      assertEquals(5 * 333_667L, rate.startOf(5));
      assertEquals(Duration.ofNanos(FRAMES * 333_667L * 100), reader.length());
      assertEquals(FRAMES * 333_667L, reader.duration());
    }
  }

  @Test
  void closedReader_refusesTheImageCallsToo() throws Exception {
    MovieReader reader = MovieReader.open(movie.toString(), false);
    BufferedImage image = reader.grabImage(0);
    reader.close();
    assertThrows(IllegalStateException.class, () -> reader.grabImage(0));
    assertThrows(IllegalStateException.class, () -> reader.grab(0, image));
    assertThrows(IllegalStateException.class, reader::frameRate);
    assertThrows(IllegalStateException.class, reader::length);
  }
}
