package dolvek.varnesk2.tools;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.MovieWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * The writing half of the demo: writes a short generated animation with {@link MovieWriter},
 * once uncompressed and once through each listed compressor, then reads a few frames of each
 * file back with {@link MovieReader} and compares them with the frames written. Uncompressed
 * and lossless files keep alpha and must come back exactly; for lossy ones the demo prints how
 * far the colours moved.
 */
final class WritingDemo {
  private static final int WIDTH = 320;
  private static final int HEIGHT = 240;
  private static final int FRAMES = 50;
  private static final double RATE = 25;
  private static final int[] FRAMES_TO_CHECK = {0, 17, 49};
  // Compressors whose frames decode to exactly what was written, alpha included.
  private static final Set<String> LOSSLESS = Set.of("FFV1", "HuffYUV", "Ut Video");

  private WritingDemo() {}

  static void run(Path outDir) throws Exception {
    Files.createDirectories(outDir);
    List<int[]> frames = new ArrayList<>();
    for (int n = 0; n < FRAMES; n++) frames.add(frame(n));
    List<String> names = MovieWriter.compressorNames();
    System.out.println("video compressors: " + names);

    List<String> cases = new ArrayList<>();
    cases.add(null);
    cases.addAll(names);
    for (String name : cases) {
      boolean exact = name == null || LOSSLESS.contains(name);
      Path movie = outDir.resolve("written-" + fileName(name) + ".avi");
      try (MovieWriter writer = MovieWriter.open(movie.toString(), WIDTH, HEIGHT,
          MovieWriter.frameDuration(RATE), exact, name)) {
        for (int[] frame : frames) writer.write(frame);
      }
      System.out.printf(Locale.ROOT, "wrote %s: %d frames of %d x %d at %.0f frames/s, %s, %d bytes%n",
          movie, FRAMES, WIDTH, HEIGHT, RATE, name == null ? "uncompressed" : name,
          Files.size(movie));
      check(movie, frames, exact);
    }
  }

  // Reads the file back and compares a few frames; a lossless file that differs stops the demo.
  private static void check(Path movie, List<int[]> frames, boolean exact) throws Exception {
    try (MovieReader reader = MovieReader.open(movie.toString(), exact)) {
      if (reader.frameCount() != frames.size() || reader.width() != WIDTH
          || reader.height() != HEIGHT) {
        throw new IllegalStateException(String.format(Locale.ROOT,
            "%s reads back as %d frames of %d x %d", movie, reader.frameCount(), reader.width(),
            reader.height()));
      }
      int[] pixels = new int[WIDTH * HEIGHT];
      long difference = 0;
      int wrongPixels = 0;
      for (int n : FRAMES_TO_CHECK) {
        reader.grab(n, pixels);
        int[] sent = frames.get(n);
        for (int i = 0; i < pixels.length; i++) {
          int expected = exact ? sent[i] : sent[i] | 0xFF000000;
          if (pixels[i] != expected) wrongPixels++;
          for (int shift = 0; shift < 24; shift += 8) {
            difference += Math.abs((pixels[i] >> shift & 0xFF) - (expected >> shift & 0xFF));
          }
        }
      }
      if (exact && wrongPixels > 0) {
        throw new IllegalStateException(movie + ": " + wrongPixels + " pixels of frames "
            + Arrays.toString(FRAMES_TO_CHECK) + " differ from the frames written");
      }
      if (exact) {
        System.out.println("  read back frames " + Arrays.toString(FRAMES_TO_CHECK)
            + ": exactly as written, alpha included");
      } else {
        double mean = difference / (3.0 * pixels.length * FRAMES_TO_CHECK.length);
        System.out.printf(Locale.ROOT, "  read back frames %s: lossy, colours %.2f levels off on"
            + " average%n", Arrays.toString(FRAMES_TO_CHECK), mean);
      }
    }
  }

  // A diagonal gradient that drifts, a bright square that crosses the picture, and alpha that
  // ramps from transparent on the left to opaque on the right, with an opaque band at the top.
  private static int[] frame(int n) {
    int[] pixels = new int[WIDTH * HEIGHT];
    int squareX = n * (WIDTH - 48) / (FRAMES - 1);
    int squareY = HEIGHT / 2 - 24;
    for (int y = 0; y < HEIGHT; y++) {
      for (int x = 0; x < WIDTH; x++) {
        int r = (x + 3 * n) & 0xFF;
        int g = (y + 2 * n) & 0xFF;
        int b = (x + y) / 3 & 0xFF;
        if (x >= squareX && x < squareX + 48 && y >= squareY && y < squareY + 48) {
          r = 0xFF;
          g = 0xF0;
          b = 0x40;
        }
        int a = y < HEIGHT / 4 ? 0xFF : x * 255 / (WIDTH - 1);
        pixels[y * WIDTH + x] = a << 24 | r << 16 | g << 8 | b;
      }
    }
    return pixels;
  }

  private static String fileName(String compressorName) {
    if (compressorName == null) return "uncompressed";
    return compressorName.toLowerCase(Locale.ROOT).replaceAll("[^a-z0-9]+", "-");
  }
}
