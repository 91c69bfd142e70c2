package dolvek.varnesk2.cli;

/** Work a command could not do, for a reason its message says in full (no frames to sample, say). */
final class CommandException extends Exception {
  private static final long serialVersionUID = 1L;

  CommandException(String message) {
    super(message);
  }
}
