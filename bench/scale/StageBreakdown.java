// Where the CPU time of a frame goes with N varnesk2 readers at once: runs scale_stages (a
// native program hosting its own JVM, given by -Dscale.stages, with the jar by -Dscale.jar) on N
// copies of a movie, and prints its figures side by side, one column per movie and N: the CPU
// time per frame split into user and system time and into the grabbing (calling) threads and the
// rest, the same frames through the decoder alone, page faults, context switches and live
// threads, each stage's time, and what one full-frame copy costs a thread while N threads copy at
// once; and from those the floor a grab's prescribed copies set: the decoder alone plus that many
// copies at their cost with N threads copying.
package dolvek.varnesk2.bench;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.TimeUnit;

final class StageBreakdown {
  // The rows, in order: the key scale_stages prints and the label shown.
  private static final String[][] FIGURES = {
      {"figure fps", "frames/s (all readers)"},
      {"figure cores-busy", "cores busy"},
      {"figure cpu-ms", "CPU ms/frame"},
      {"figure user-ms", "  user"},
      {"figure sys-ms", "  system"},
      {"figure calling-user-ms", "  calling threads, user"},
      {"figure calling-sys-ms", "  calling threads, system"},
      {"figure others-user-ms", "  other threads, user"},
      {"figure others-sys-ms", "  other threads, system"},
      {"figure decoder-alone-cpu-ms", "decoder alone CPU ms/frame"},
      {"figure decoder-alone-fps", "decoder alone frames/s"},
      {"figure minor-faults", "minor faults/frame"},
      {"figure calling-minor-faults", "  on calling threads"},
      {"figure voluntary-switches", "voluntary switches/frame"},
      {"figure involuntary-switches", "involuntary switches/frame"},
      {"figure peak-threads", "live threads, most"},
  };

  // The full-frame copies a grab makes after the decoder's conversion: the transform's, the fetch
  // into the reader's buffer, the rows into the array's elements, and the JVM's copies out of and
  // back into the array.
  private static final int FRAME_COPIES = 5;

  private final String program;
  private final String jar;
  private final Map<String, Map<String, String>> columns = new LinkedHashMap<>();
  private final List<String> stageRows = new ArrayList<>();

  private StageBreakdown(String program, String jar) {
    this.program = program;
    this.jar = jar;
  }

  /** The breakdown, or null when the benchmark was started without -Dscale.stages. */
  static StageBreakdown fromProperties() {
    String program = System.getProperty("scale.stages");
    String jar = System.getProperty("scale.jar");
    return program == null || jar == null ? null : new StageBreakdown(program, jar);
  }

  /** Runs scale_stages on the first n movies, all at once, and keeps its figures as a column. */
  void measure(String label, List<Path> movies, int n, int frames) throws IOException, InterruptedException {
    List<String> cmd = new ArrayList<>(List.of(program, jar, String.valueOf(frames)));
    for (int i = 0; i < n; i++) cmd.add(movies.get(i).toString());
    Path report = Files.createTempFile("scale-stages", ".txt");
    MachineBusy machine0 = MachineBusy.now();
    Map<String, String> column = new LinkedHashMap<>();
    Process p;
    try {
      p = new ProcessBuilder(cmd).redirectOutput(report.toFile()).redirectError(ProcessBuilder.Redirect.INHERIT)
          .start();
    } catch (IOException e) {
      column.put("error", "cannot start " + program);
      columns.put(label + " N=" + n, column);
      Files.deleteIfExists(report);
      return;
    }
    if (!p.waitFor(30, TimeUnit.MINUTES)) {
      p.destroyForcibly();
      column.put("error", "timed out");
    } else if (p.exitValue() != 0) {
      column.put("error", "failed (" + p.exitValue() + ")");
    } else {
      for (String line : Files.readAllLines(report)) {
        String[] f = line.split(" ");
        if (f[0].equals("figure")) {
          column.put("figure " + f[1], f[2]);
        } else if (f[0].equals("stage")) {
          // stage <thread> <ms> <name...>
          String key = "stage " + f[1] + " " + line.split(" ", 4)[3];
          column.put(key, f[2]);
          if (!stageRows.contains(key)) stageRows.add(key);
        } else if (f[0].equals("copy")) {
          column.put("copy " + f[1], f[2]);
        }
      }
    }
    Files.deleteIfExists(report);
    column.put("machine", String.format(Locale.ROOT, "%.1f",
        MachineBusy.now().coresSince(machine0)));
    column.put("load", String.format(Locale.ROOT, "%.1f",
        ManagementFactory.getOperatingSystemMXBean().getSystemLoadAverage()));
    columns.put(label + " N=" + n, column);
  }

  void print() {
    if (columns.isEmpty()) return;
    StringBuilder out = new StringBuilder();
    out.append(String.format(Locale.ROOT, "%nwhere a varnesk2 reader's frame goes, N readers at once (scale_stages: "
        + "nativeGrabPixels in order, stage timing on; stage times are wall time, summed over the readers)%n"));
    out.append(String.format(Locale.ROOT, "%-40s", "figure per frame"));
    for (String c : columns.keySet()) out.append(String.format(Locale.ROOT, " %16s", c));
    out.append('\n');
    for (Map<String, String> column : columns.values()) {
      if (column.containsKey("error")) {
        out.append(String.format(Locale.ROOT, "%-40s", "error"));
        for (Map<String, String> c : columns.values()) {
          out.append(String.format(Locale.ROOT, " %16s", c.getOrDefault("error", "-")));
        }
        out.append('\n');
        break;
      }
    }
    for (String[] figure : FIGURES) row(out, figure[0], figure[1]);
    for (String stage : stageRows) {
      String[] f = stage.split(" ", 3);
      row(out, stage, "stage, " + f[1] + ": " + f[2]);
    }
    row(out, "copy plain", "one frame copy ms, N threads, memcpy");
    row(out, "copy streamed", "  streaming stores");
    out.append(String.format(Locale.ROOT, "%-40s", "decoder alone + " + FRAME_COPIES + " copies, CPU ms"));
    for (Map<String, String> column : columns.values()) {
      String decoder = column.get("figure decoder-alone-cpu-ms");
      String plain = column.get("copy plain");
      String streamed = column.get("copy streamed");
      String floor = "-";
      if (decoder != null && plain != null && streamed != null) {
        double copy = Math.min(Double.parseDouble(plain), Double.parseDouble(streamed));
        floor = String.format(Locale.ROOT, "%.3f", Double.parseDouble(decoder) + FRAME_COPIES * copy);
      }
      out.append(String.format(Locale.ROOT, " %16s", floor));
    }
    out.append('\n');
    row(out, "machine", "machine's cores busy, whole run");
    row(out, "load", "load average (1 min)");
    System.out.print(out);
  }

  private void row(StringBuilder out, String key, String label) {
    out.append(String.format(Locale.ROOT, "%-40s", label));
    for (Map<String, String> column : columns.values()) {
      out.append(String.format(Locale.ROOT, " %16s", column.getOrDefault(key, "-")));
    }
    out.append('\n');
  }
}
