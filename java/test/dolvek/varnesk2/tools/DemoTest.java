package dolvek.varnesk2.tools;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.MovieReader;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The demo as ./run demo starts it, in a JVM of its own: it succeeds and leaves what it lists. */
class DemoTest {
  @TempDir Path dir;

  @Test
  void demo_writesItsOutputsAndSaysWhereTheyAre() throws Exception {
    Path jar = Path.of(System.getProperty("varnesk2.build.dir"), "varnesk2.jar");
    Path out = dir.resolve("demo");
    Path log = dir.resolve("demo.log");
    String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
    Process p = new ProcessBuilder(List.of(java, "-Dvarnesk2.library.cache=" + dir.resolve("cache"),
        "-cp", jar.toString(), Demo.class.getName(), out.toString()))
        .redirectErrorStream(true).redirectOutput(log.toFile()).start();
    if (!p.waitFor(120, TimeUnit.SECONDS)) {
      p.destroyForcibly();
      throw new IOException("the demo did not finish in 120 s");
    }
    String printed = Files.readString(log, StandardCharsets.UTF_8);
    assertEquals(0, p.exitValue(), printed);

    Path sheet = out.resolve("contact-sheet.png");
    assertTrue(printed.contains("contact-sheet.png") && printed.contains("<- look at this first"), printed);
    assertEquals(1000, ImageIO.read(sheet.toFile()).getWidth());
    try (var files = Files.list(out)) {
      List<Path> movies = files.filter(f -> f.toString().endsWith(".avi")).toList();
      assertTrue(movies.size() >= 2, "the movie and its transcodes: " + movies);
      for (Path movie : movies) {
        assertTrue(printed.contains(movie.getFileName().toString()), movie + " is listed");
        try (MovieReader reader = MovieReader.open(movie, false)) {
          assertEquals(150, reader.frameCount(), movie.toString());
        }
      }
    }
  }
}
