// How busy the whole machine was over a stretch of time, from /proc/stat: the cores' busy share
// of their time, in cores. Beside a case's own cores busy it shows what other work took, which
// the load average, a minute's running mean, tells too late and too smoothly.
package dolvek.varnesk2.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

final class MachineBusy {
  private final long busy;
  private final long total;
  private final int cpus;

  private MachineBusy(long busy, long total, int cpus) {
    this.busy = busy;
    this.total = total;
    this.cpus = cpus;
  }

  /** The counters now; all zero where /proc/stat cannot be read. */
  static MachineBusy now() {
    try {
      // cpu user nice system idle iowait irq softirq steal ...
      List<String> lines = Files.readAllLines(Path.of("/proc/stat"));
      String[] f = lines.get(0).trim().split("\\s+");
      long total = 0;
      for (int i = 1; i < Math.min(f.length, 9); i++) total += Long.parseLong(f[i]);
      long idle = Long.parseLong(f[4]) + Long.parseLong(f[5]);
      int cpus = 0;
      for (String line : lines) {
        if (line.startsWith("cpu") && line.length() > 3 && Character.isDigit(line.charAt(3))) cpus++;
      }
      return new MachineBusy(total - idle, total, cpus);
    } catch (IOException | RuntimeException e) {
      return new MachineBusy(0, 0, 0);
    }
  }

  /**
   * The machine's cores busy between `before` and this, over all its cores, not only those the
   * process may use; NaN when unknown.
   */
  double coresSince(MachineBusy before) {
    long t = total - before.total;
    return t <= 0 ? Double.NaN : (double) (busy - before.busy) / t * cpus;
  }
}
