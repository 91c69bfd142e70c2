package dolvek.varnesk2.cli;

/** A command line the tool cannot run: an unknown option, a missing or malformed argument. */
final class UsageException extends Exception {
  private static final long serialVersionUID = 1L;

  UsageException(String message) {
    super(message);
  }
}
