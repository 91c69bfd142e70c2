package dolvek.varnesk2.cli;

import java.util.Set;

/** One of the tool's commands: its name, its help text, its options, and the work it does. */
interface Command {
  /** The word that picks the command, such as "info". */
  String name();

  /** One line for the tool's list of commands. */
  String summary();

  /** The full help: a usage line, then what each argument and option means. */
  String help();

  /** Option names that take a value; none unless the command says. */
  default Set<String> valued() {
    return Set.of();
  }

  /** Option names that stand alone; none unless the command says. */
  default Set<String> flags() {
    return Set.of();
  }

  /**
   * Runs the command; returns the exit code (0 when everything worked). Failures the user should
   * read as one line are thrown: {@link UsageException} for a wrong command line, an
   * {@link java.io.IOException} (a {@code HResultException} among them) for work that failed.
   */
  int run(Arguments args, Console console) throws Exception;
}
