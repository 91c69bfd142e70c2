package dolvek.varnesk2.cli;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * One command's arguments, split into positional ones and options. An option is
 * {@code --name value}, {@code --name=value}, or a flag {@code --name} alone; which names a
 * command takes, and which of them are flags, the command says. {@code --help} and
 * {@code --verbose} are flags of every command. "--" ends the options.
 */
final class Arguments {
  private final String command;
  private final List<String> positional = new ArrayList<>();
  private final Map<String, String> options = new HashMap<>();

  private Arguments(String command) {
    this.command = command;
  }

  /**
   * @param valued the option names that take a value
   * @param flags the option names that stand alone
   * @throws UsageException for an option not in either set, or a value missing
   */
  static Arguments parse(String command, List<String> args, Set<String> valued, Set<String> flags)
      throws UsageException {
    Arguments parsed = new Arguments(command);
    boolean optionsEnded = false;
    for (int i = 0; i < args.size(); i++) {
      String arg = args.get(i);
      if (optionsEnded || !arg.startsWith("--")) {
        parsed.positional.add(arg);
        continue;
      }
      if (arg.equals("--")) {
        optionsEnded = true;
        continue;
      }
      String name = arg.substring(2);
      String value = null;
      int eq = name.indexOf('=');
      if (eq >= 0) {
        value = name.substring(eq + 1);
        name = name.substring(0, eq);
      }
      if (name.equals("help") || name.equals("verbose") || flags.contains(name)) {
        if (value != null) {
          throw new UsageException("--" + name + " takes no value");
        }
        parsed.options.put(name, "");
      } else if (valued.contains(name)) {
        if (value == null) {
          if (i + 1 == args.size()) {
            throw new UsageException("--" + name + " needs a value");
          }
          value = args.get(++i);
        }
        parsed.options.put(name, value);
      } else {
        throw new UsageException("unknown option --" + name + " for " + command);
      }
    }
    return parsed;
  }

  boolean flag(String name) {
    return options.containsKey(name);
  }

  List<String> positional() {
    return positional;
  }

  /** Exactly {@code count} positional arguments, or a usage error naming what they are. */
  void expect(int count, String what) throws UsageException {
    if (positional.size() != count) {
      throw new UsageException(command + " takes " + what + " (" + positional.size() + " given)");
    }
  }

  String string(String name, String fallback) {
    return options.getOrDefault(name, fallback);
  }

  Path path(int index) {
    return Path.of(positional.get(index));
  }

  /** An option's value as an int from {@code min} up, or {@code fallback} when it is absent. */
  int integer(String name, int fallback, int min) throws UsageException {
    String value = options.get(name);
    return value == null ? fallback : integer("--" + name, value, min);
  }

  /** A positional argument as an int from {@code min} up. */
  int integer(int index, String what, int min) throws UsageException {
    return integer(what, positional.get(index), min);
  }

  /** An option's value as a positive number, or {@code fallback} when it is absent. */
  double positiveNumber(String name, double fallback) throws UsageException {
    String value = options.get(name);
    if (value == null) {
      return fallback;
    }
    try {
      double number = Double.parseDouble(value);
      if (number > 0 && !Double.isInfinite(number)) {
        return number;
      }
    } catch (NumberFormatException e) {
      // reported below
    }
    throw new UsageException("--" + name + " must be a positive number, not '" + value + "'");
  }

  /** An option of the form WIDTHxHEIGHT, both positive, or {@code fallback} when absent. */
  int[] size(String name, int[] fallback) throws UsageException {
    String value = options.get(name);
    if (value == null) {
      return fallback;
    }
    String[] parts = value.split("[xX]", -1);
    if (parts.length == 2) {
      try {
        int width = Integer.parseInt(parts[0]);
        int height = Integer.parseInt(parts[1]);
        if (width > 0 && height > 0) {
          return new int[] {width, height};
        }
      } catch (NumberFormatException e) {
        // reported below
      }
    }
    throw new UsageException("--" + name + " must be WIDTHxHEIGHT, such as 640x480, not '" + value + "'");
  }

  private static int integer(String what, String value, int min) throws UsageException {
    try {
      int number = Integer.parseInt(value);
      if (number >= min) {
        return number;
      }
    } catch (NumberFormatException e) {
      // reported below
    }
    throw new UsageException(what + " must be a whole number from " + min + " up, not '" + value + "'");
  }
}
