package dolvek.varnesk2.tools;

import dolvek.varnesk2.MovieReader;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import javax.imageio.ImageIO;

/**
 * The reading half of the demo: makes a short movie from ffmpeg's built-in test pattern, opens
 * it with {@link MovieReader}, prints what it found, and writes a few frames as PNG files.
 */
final class ReadingDemo {
  private static final int[] FRAMES_TO_SAVE = {0, 24, 49, 74};

  private ReadingDemo() {}

  static void run(Path outDir) throws Exception {
    Files.createDirectories(outDir);
    Path movie = outDir.resolve("demo.mp4");
    makeMovie(movie);
    System.out.println("made " + movie + " with the ffmpeg tool (its testsrc2 pattern)");

    try (MovieReader reader = MovieReader.open(movie.toString(), false)) {
      System.out.printf("duration %.3f s (%d in 100 ns units), %d frames, %d x %d pixels%n",
          reader.duration() / 1e7, reader.duration(), reader.frameCount(), reader.width(), reader.height());
      BufferedImage image = new BufferedImage(reader.width(), reader.height(), BufferedImage.TYPE_INT_ARGB);
      int[] pixels = new int[reader.width() * reader.height()];
      for (int frame : FRAMES_TO_SAVE) {
        if (frame >= reader.frameCount()) continue;
        reader.grab(frame, pixels);
        image.setRGB(0, 0, reader.width(), reader.height(), pixels, 0, reader.width());
        Path png = outDir.resolve(String.format("frame-%03d.png", frame));
        ImageIO.write(image, "png", png.toFile());
        System.out.println("wrote frame " + frame + " to " + png);
      }
    }
  }

  private static void makeMovie(Path movie) throws IOException, InterruptedException {
    Process p = new ProcessBuilder("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "testsrc2=size=320x240:rate=25:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
        movie.toString()).inheritIO().start();
    if (!p.waitFor(120, TimeUnit.SECONDS)) {
      p.destroyForcibly();
      throw new IOException("ffmpeg took too long to make " + movie);
    }
    if (p.exitValue() != 0) throw new IOException("ffmpeg could not make " + movie + " (is it installed?)");
  }
}
