// One in-process run of the command-line tool, with what it wrote to each stream.
package dolvek.varnesk2.cli;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

record ToolRun(int exit, String out, String err) {
  /** Runs the tool as if stdout were a terminal ({@code terminal}) or not. */
  static ToolRun of(boolean terminal, String... args) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    ByteArrayOutputStream err = new ByteArrayOutputStream();
    int exit;
    try (PrintStream o = new PrintStream(out, true, StandardCharsets.UTF_8);
        PrintStream e = new PrintStream(err, true, StandardCharsets.UTF_8)) {
      exit = Main.run(args, new Console(o, e, terminal));
    }
    return new ToolRun(exit, out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
  }

  /** Runs the tool off a terminal, as scripts and tests do. */
  static ToolRun of(String... args) {
    return of(false, args);
  }

  @Override
  public String toString() {
    return "exit " + exit + "\nstdout:\n" + out + "stderr:\n" + err;
  }
}
