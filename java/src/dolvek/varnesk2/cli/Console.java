package dolvek.varnesk2.cli;

import java.io.PrintStream;

/**
 * Where a command writes: results to {@code out}, errors to {@code err}, and progress bars to
 * {@code out} only when {@code terminal} says a person is watching it.
 */
record Console(PrintStream out, PrintStream err, boolean terminal) {
  /** The process's own streams; a terminal when the JVM has a console (stdin and stdout are ttys). */
  static Console system() {
    return new Console(System.out, System.err, System.console() != null);
  }

  /** A progress bar for {@code total} steps: one that draws on a terminal, a silent one otherwise. */
  Progress progress(String what, long total) {
    return new Progress(terminal ? out : null, what, total);
  }
}
