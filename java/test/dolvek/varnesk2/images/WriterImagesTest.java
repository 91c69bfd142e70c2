package dolvek.varnesk2.images;

import static org.junit.jupiter.api.Assertions.assertEquals;

import dolvek.varnesk2.MovieWriter;
import dolvek.varnesk2.movies.FramePattern;
import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.IntFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * write(BufferedImage) of each common image type stores exactly what write(int[]) stores for
 * the image's ARGB pixels as getRGB reads them: the two files are the same, byte for byte. Both
 * alpha settings, since the fast paths differ by it; sub-images, whose pixels do not fill their
 * array, take the general path.
 */
class WriterImagesTest {
  private static final int WIDTH = 20;
  private static final int HEIGHT = 12;
  private static final int FRAMES = 3;

  @TempDir Path dir;

  static Stream<Arguments> imageTypes() {
    List<Arguments> cases = new ArrayList<>();
    int[] types = {
      BufferedImage.TYPE_INT_ARGB, BufferedImage.TYPE_INT_RGB, BufferedImage.TYPE_INT_ARGB_PRE,
      BufferedImage.TYPE_INT_BGR, BufferedImage.TYPE_3BYTE_BGR, BufferedImage.TYPE_4BYTE_ABGR,
      BufferedImage.TYPE_BYTE_GRAY, BufferedImage.TYPE_USHORT_GRAY, BufferedImage.TYPE_BYTE_INDEXED,
      BufferedImage.TYPE_USHORT_565_RGB,
    };
    for (boolean alpha : new boolean[] {true, false}) {
      for (int t : types) {
        cases.add(Arguments.of("type " + t + ", alpha " + alpha, alpha,
            (IntFunction<BufferedImage>) n -> new BufferedImage(WIDTH, HEIGHT, t)));
      }
      for (int t : new int[] {BufferedImage.TYPE_INT_ARGB, BufferedImage.TYPE_INT_RGB}) {
        cases.add(Arguments.of("sub-image of type " + t + ", alpha " + alpha, alpha,
            (IntFunction<BufferedImage>) n -> new BufferedImage(WIDTH + 3, HEIGHT + 2, t)
                .getSubimage(2, 1, WIDTH, HEIGHT)));
      }
    }
    return cases.stream();
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("imageTypes")
  void writeImage_storesWhatWriteStoresForItsArgbPixels(String what, boolean alpha,
      IntFunction<BufferedImage> blank) throws Exception {
    FramePattern pattern = new FramePattern(WIDTH, HEIGHT, true, 0);
    List<BufferedImage> images = new ArrayList<>();
    for (int n = 0; n < FRAMES; n++) {
      BufferedImage image = blank.apply(n);
      image.setRGB(0, 0, WIDTH, HEIGHT, pattern.argb(n), 0, WIDTH);
      images.add(image);
    }
    Path fromImages = dir.resolve("images.avi");
    Path fromArrays = dir.resolve("arrays.avi");
    try (MovieWriter writer = MovieWriter.open(fromImages, WIDTH, HEIGHT, 400_000, alpha, null)) {
      for (BufferedImage image : images) {
        writer.write(image);
      }
    }
    try (MovieWriter writer = MovieWriter.open(fromArrays, WIDTH, HEIGHT, 400_000, alpha, null)) {
      for (BufferedImage image : images) {
        writer.write(image.getRGB(0, 0, WIDTH, HEIGHT, null, 0, WIDTH));
      }
    }
    assertEquals(-1L, Files.mismatch(fromImages, fromArrays), what + ": the files differ");
  }
}
