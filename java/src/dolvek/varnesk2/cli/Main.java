package dolvek.varnesk2.cli;

import dolvek.varnesk2.core.HResultException;
import java.util.Arrays;
import java.util.List;

/**
 * The command-line tool, the jar's entry point: {@code java -jar varnesk2.jar COMMAND ...}.
 * Exit codes: 0 when the command worked, 1 when its work failed, 2 for a command line it
 * cannot run. A failure is one line on stderr, with the stack trace only after
 * {@code --verbose}.
 */
public final class Main {
  static final List<Command> COMMANDS = List.of(new InfoCommand(), new GrabCommand(),
      new ThumbsCommand(), new WriteCommand(), new TranscodeCommand(), new CodecsCommand());

  private Main() {}

  public static void main(String[] args) {
    System.exit(run(args));
  }

  /**
   * Runs one command line on this process's stdout and stderr, as {@code main} does, and
   * returns its exit code instead of exiting; never throws.
   */
  public static int run(String... args) {
    return run(args, Console.system());
  }

  /** Runs one command line on {@code console} and returns its exit code; never throws. */
  static int run(String[] args, Console console) {
    List<String> all = Arrays.asList(args);
    boolean verbose = all.contains("--verbose");
    if (args.length == 0) {
      console.err().print(overview());
      return 2;
    }
    if (args[0].equals("--help") || args[0].equals("help")) {
      console.out().print(overview());
      return 0;
    }
    Command command = COMMANDS.stream().filter(c -> c.name().equals(args[0])).findFirst().orElse(null);
    if (command == null) {
      console.err().println("varnesk2: unknown command '" + args[0] + "'; try varnesk2 --help");
      return 2;
    }
    String prefix = "varnesk2 " + command.name() + ": ";
    try {
      Arguments parsed = Arguments.parse(command.name(), all.subList(1, all.size()),
          command.valued(), command.flags());
      if (parsed.flag("help")) {
        console.out().print(command.help());
        return 0;
      }
      return command.run(parsed, console);
    } catch (UsageException e) {
      console.err().println(prefix + e.getMessage() + "; see varnesk2 " + command.name() + " --help");
      return 2;
    } catch (Exception | LinkageError | OutOfMemoryError e) {
      console.err().println(prefix + oneLine(e));
      if (verbose) {
        e.printStackTrace(console.err());
      }
      return 1;
    } finally {
      console.out().flush();
      console.err().flush();
    }
  }

  /**
   * A failure as one line: the library's own exceptions say what failed and where; the JDK's
   * (NoSuchFileException says only the path) need their class name to make sense. Only the
   * first line of a longer message is kept.
   */
  static String oneLine(Throwable e) {
    String message = e.getMessage() == null ? "" : e.getMessage().lines().findFirst().orElse("");
    if (message.isEmpty()) {
      return e.getClass().getSimpleName();
    }
    boolean ours = e instanceof HResultException || e instanceof IllegalArgumentException
        || e instanceof CommandException;
    return ours ? message : e.getClass().getSimpleName() + ": " + message;
  }

  static String overview() {
    StringBuilder text = new StringBuilder(
        "usage: varnesk2 COMMAND [ARGUMENTS] [--verbose]\n\nReads and writes movies frame by frame.\n\ncommands:\n");
    for (Command c : COMMANDS) {
      text.append(String.format("  %-10s %s%n", c.name(), c.summary()));
    }
    text.append("\nvarnesk2 COMMAND --help says more about each.\n");
    return text.toString();
  }
}
