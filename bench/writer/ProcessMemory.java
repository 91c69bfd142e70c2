// The resident memory of this process, from /proc/self/status, and a reset of its high-water
// mark, so a case can measure what writing adds on top of the frames it has prepared.
package dolvek.varnesk2.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

final class ProcessMemory {
  private ProcessMemory() {}

  /** Sets the peak resident size back to the current one ("5" in clear_refs, Linux 4.0 on). */
  static void resetPeak() throws IOException {
    Files.writeString(Path.of("/proc/self/clear_refs"), "5");
  }

  /** The resident size now, in KiB. */
  static long residentKb() throws IOException {
    return field("VmRSS:");
  }

  /** The highest resident size since start or since the last reset, in KiB. */
  static long peakKb() throws IOException {
    return field("VmHWM:");
  }

  private static long field(String name) throws IOException {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith(name)) {
        return Long.parseLong(line.substring(name.length()).trim().split("\\s+")[0]);
      }
    }
    throw new IOException(name + " missing from /proc/self/status");
  }
}
