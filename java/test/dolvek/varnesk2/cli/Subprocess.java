// A fresh JVM, or the wrapper script, run with pipes for its streams and a bounded wait; what a
// user's shell would see when stdout is not a terminal.
package dolvek.varnesk2.cli;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

final class Subprocess {
  private static final long TIMEOUT_SECONDS = 120;

  private Subprocess() {}

  static Path jar() {
    return Path.of(System.getProperty("varnesk2.build.dir"), "varnesk2.jar");
  }

  static String java() {
    return Path.of(System.getProperty("java.home"), "bin", "java").toString();
  }

  /**
   * Runs the jar's entry point in a new JVM with an empty java.library.path, so the library can
   * only come from inside the jar, extracted into {@code cache}.
   */
  static ToolRun jar(Path cache, String... args) throws IOException, InterruptedException {
    List<String> cmd = new ArrayList<>(List.of(java(), "-Djava.library.path=",
        "-Dvarnesk2.library.cache=" + cache, "-jar", jar().toString()));
    cmd.addAll(List.of(args));
    return run(new ProcessBuilder(cmd), cache);
  }

  /** Runs {@code cmd}; its stdout and stderr go to files in {@code scratch}, read once it exits. */
  static ToolRun run(ProcessBuilder builder, Path scratch) throws IOException, InterruptedException {
    Files.createDirectories(scratch);
    File out = Files.createTempFile(scratch, "stdout", ".txt").toFile();
    File err = Files.createTempFile(scratch, "stderr", ".txt").toFile();
    Process p = builder.redirectInput(ProcessBuilder.Redirect.PIPE).redirectOutput(out)
        .redirectError(err).start();
    p.getOutputStream().close();
    if (!p.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
      p.destroyForcibly();
      throw new IOException("timed out: " + builder.command());
    }
    return new ToolRun(p.exitValue(), Files.readString(out.toPath(), StandardCharsets.UTF_8),
        Files.readString(err.toPath(), StandardCharsets.UTF_8));
  }
}
