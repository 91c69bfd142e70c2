package dolvek.varnesk2;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The README's two examples, taken from README.md as they stand: each is wrapped in a main
 * method with the imports the README names, compiled against the jar, and run in a JVM of its
 * own in one working directory, the writing example first (it makes the file the reading one
 * opens).
 */
class ReadmeExamplesTest {
  private static final String IMPORTS = "import dolvek.varnesk2.*;\nimport java.awt.*;\n"
      + "import java.awt.image.*;\nimport java.io.File;\nimport java.nio.file.Path;\n"
      + "import javax.imageio.ImageIO;\n";

  @TempDir Path dir;

  /** The first java code block after the heading {@code heading}. */
  static String example(String readme, String heading) {
    int at = readme.indexOf("\n" + heading + "\n");
    assertTrue(at >= 0, "README.md has no heading " + heading);
    int start = readme.indexOf("```java\n", at);
    int end = readme.indexOf("\n```", start + 8);
    assertTrue(start >= 0 && end > start, "no java block under " + heading);
    return readme.substring(start + 8, end + 1);
  }

  @Test
  void examples_compileAndRun() throws Exception {
    String readme = Files.readString(Path.of(System.getProperty("varnesk2.source.dir"), "README.md"),
        StandardCharsets.UTF_8);
    Path jar = Path.of(System.getProperty("varnesk2.build.dir"), "varnesk2.jar");
    Path classes = Files.createDirectories(dir.resolve("classes"));
    Path work = Files.createDirectories(dir.resolve("work"));

    String written = runExample("WritingExample", example(readme, "## Writing a movie from Java"),
        jar, classes, work);
    assertEquals("", written);
    try (MovieReader clip = MovieReader.open(work.resolve("clip.avi"), false)) {
      assertEquals(100, clip.frameCount());
      assertEquals(640, clip.width());
    }

    String read = runExample("ReadingExample", example(readme, "## Reading a movie from Java"),
        jar, classes, work);
    assertEquals("640x480, 100 frames, PT4S, 25.00 frames/s\n", read);
    for (int n = 0; n < 100; n += 25) {
      assertTrue(Files.size(work.resolve("frame-" + n + ".png")) > 0, "frame-" + n + ".png");
    }
  }

  // Compiles the statements as a class's main method and runs it; returns what it printed.
  private static String runExample(String name, String statements, Path jar, Path classes, Path work)
      throws IOException, InterruptedException {
    Path source = classes.resolve(name + ".java");
    Files.writeString(source, IMPORTS + "\npublic class " + name
        + " {\n  public static void main(String[] args) throws Exception {\n" + statements
        + "  }\n}\n", StandardCharsets.UTF_8);
    JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
    int compiled = javac.run(null, null, null, "--release", "17", "-cp", jar.toString(),
        "-d", classes.toString(), source.toString());
    assertEquals(0, compiled, name + " does not compile:\n" + Files.readString(source));

    Path out = work.resolve(name + ".out");
    String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
    Process p = new ProcessBuilder(List.of(java,
        "-Dvarnesk2.library.cache=" + work.resolve("cache"),
        "-cp", jar + File.pathSeparator + classes, name))
        .directory(work.toFile()).redirectErrorStream(true).redirectOutput(out.toFile()).start();
    if (!p.waitFor(120, TimeUnit.SECONDS)) {
      p.destroyForcibly();
      throw new IOException(name + " did not finish in 120 s");
    }
    String printed = Files.readString(out, StandardCharsets.UTF_8);
    assertEquals(0, p.exitValue(), name + " failed:\n" + printed);
    return printed;
  }
}
