// The command that starts a benchmark class again in a child JVM: this JVM's java, its class path
// and its varnesk2.* system properties, so the child loads the library the parent was told to.
package dolvek.varnesk2.bench;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

final class ChildJava {
  private ChildJava() {}

  /** java, class path, varnesk2.* properties, then main's name and args. */
  static List<String> command(Class<?> main, String... args) {
    List<String> cmd = new ArrayList<>(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
        "-cp", System.getProperty("java.class.path")));
    for (String property : System.getProperties().stringPropertyNames()) {
      if (property.startsWith("varnesk2.")) cmd.add("-D" + property + "=" + System.getProperty(property));
    }
    cmd.add(main.getName());
    cmd.addAll(List.of(args));
    return cmd;
  }
}
