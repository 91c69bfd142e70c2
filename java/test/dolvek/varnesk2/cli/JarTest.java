package dolvek.varnesk2.cli;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.MovieWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The jar as a user runs it: {@code java -jar varnesk2.jar ...} in a fresh JVM that finds the
 * library nowhere but in the jar, and the ./varnesk2 wrapper. Their stdout is a pipe, as in a
 * script, so no progress bar may show.
 */
class JarTest {
  @TempDir Path dir;

  @Test
  void freshJvm_withAnEmptyLibraryPath_loadsTheBundledLibraryAndRunsTheTool() throws Exception {
    Path cache = dir.resolve("cache");
    ToolRun codecs = Subprocess.jar(cache, "codecs");
    assertEquals(0, codecs.exit(), codecs.toString());
    assertEquals(MovieWriter.compressorNames(), codecs.out().lines().toList());
    try (var extracted = Files.walk(cache)) {
      assertTrue(extracted.anyMatch(p -> p.getFileName().toString().equals("libvarnesk2.so")),
          "the library was extracted from the jar");
    }
  }

  @Test
  void longWork_offATerminal_printsNoProgress_andFailuresExitNonZeroWithoutATrace() throws Exception {
    Path cache = dir.resolve("cache");
    Path movie = dir.resolve("piped.avi");
    ToolRun write = Subprocess.jar(cache, "write", movie.toString(), "--size", "32x24",
        "--frames", "40");
    assertEquals(0, write.exit(), write.toString());
    assertEquals(1, write.out().lines().count(), write.out());
    assertFalse(write.out().contains("\r") || write.out().contains(" left"), write.out());
    assertEquals("", write.err());
    try (MovieReader reader = MovieReader.open(movie, false)) {
      assertEquals(40, reader.frameCount());
    }

    ToolRun missing = Subprocess.jar(cache, "info", dir.resolve("none.avi").toString());
    assertEquals(1, missing.exit(), missing.toString());
    assertEquals(1, missing.err().lines().count(), missing.err());
    assertFalse(missing.err().contains("\tat "), missing.err());
  }

  @Test
  void wrapperScript_runsTheJarsTool() throws Exception {
    Path script = Path.of(System.getProperty("varnesk2.source.dir"), "varnesk2");
    ProcessBuilder builder = new ProcessBuilder(script.toString(), "codecs");
    Map<String, String> env = builder.environment();
    env.put("VARNESK2_JAR", Subprocess.jar().toString());
    env.put("VARNESK2_JAVA_HOME", System.getProperty("java.home"));
    env.put("VARNESK2_JAVA_OPTIONS", "-Dvarnesk2.library.cache=" + dir.resolve("cache"));
    ToolRun run = Subprocess.run(builder, dir);
    assertEquals(0, run.exit(), run.toString());
    assertEquals(MovieWriter.compressorNames(), run.out().lines().toList());
  }
}
