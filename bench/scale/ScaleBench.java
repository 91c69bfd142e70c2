// The scaling benchmark: N readers or N writers at once, each on its own thread with its own
// file, for N = 1, 2, 4, 8 and the cores the process may use. Readers read every frame in order
// of a generated 640x480 or 1920x1080 H.264 movie (each its own copy of it), through varnesk2's
// MovieReader and through OpenCV's VideoCapture; writers write generated 640x480 frames through
// MovieWriter (uncompressed and Motion JPEG) and through OpenCV's VideoWriter (raw and MJPG).
// Every case runs in this one JVM, in turn, never two at once.
//
// Each case prints the aggregate frames per second of all N threads (all frames over the wall
// time from the first thread starting to the last one ending), its ratio to the same library at
// N = 1, the cores busy over that time (the process's CPU time over the wall time) and the
// wrong frames read; a writer case also prints the bytes its files took a second (the sizes of
// the finished files over the wall time), which tells a limit on what the page cache takes from
// one on the work per frame. The one-minute load average is printed beside each figure: other
// work on the machine slows every case. With every core busy the frames a second follow the CPU
// time a frame takes, so each case prints that too (the process's CPU time over all frames), and
// beside its own cores busy those of the whole machine over the same time (MachineBusy): the
// difference is other work, which takes cores from the case.
//
// Given -Dscale.stages (the scale_stages program) and -Dscale.jar, it then breaks a varnesk2
// reader's frame down at N = 1 and at the most readers, on each movie (StageBreakdown).
//
// Usage: ScaleBench <work dir> [readers|writers|all] [N...]; -Dscale.movie=<part of a movie's
// name>, -Dscale.writer=<raw|mjpeg> and -Dscale.library=<varnesk2|opencv> narrow the cases to
// one movie, one kind of writer or one library, for profiling one case.
package dolvek.varnesk2.bench;

import dolvek.varnesk2.MovieWriter;
import dolvek.varnesk2.movies.FfmpegTool;
import dolvek.varnesk2.movies.FramePattern;
import dolvek.varnesk2.movies.MovieRecipe;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeSet;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Supplier;

public final class ScaleBench {
  static final List<MovieRecipe> MOVIES = List.of(
      h264("scale-640x480", 640, 480, 250, 500),
      h264("scale-1080p-key25", 1920, 1080, 25, 300));
  static final int WRITER_WIDTH = 640;
  static final int WRITER_HEIGHT = 480;
  static final int WRITER_FRAMES = 300;
  static final String WRITER_COMPRESSOR = "Motion JPEG";
  // Each case runs this many times and keeps its fastest run, so a burst of load from elsewhere
  // does not decide the figure.
  static final int PASSES = 2;

  private static MovieRecipe h264(String name, int w, int h, int keyInterval, int frames) {
    return MovieRecipe.builder(name, "mp4", "-c:v", "libx264", "-preset", "fast", "-crf", "20",
            "-g", String.valueOf(keyInterval), "-keyint_min", String.valueOf(keyInterval),
            "-sc_threshold", "0", "-bf", "3", "-pix_fmt", "yuv420p")
        .size(w, h).frames(frames).noise(10).build();
  }

  /** One job that a thread of a case does start to end: open, all frames, close. */
  interface Job {
    /** Answers the frames it got wrong (read back or missing). */
    int run() throws Exception;

    /** The bytes of the file it wrote, once run; 0 for a reader. */
    default long bytesWritten() {
      return 0;
    }
  }

  /** What one case measured. */
  static final class Figure {
    double fps;
    double coresBusy;
    double cpuMsPerFrame;
    double machineBusy;
    double megabytesPerSecond;
    int wrong;
    double load;
    String error;
  }

  public static void main(String[] args) throws Exception {
    Path dir = Path.of(args.length > 0 ? args[0] : "bench-scale");
    String what = args.length > 1 ? args[1] : "all";
    int cores = Runtime.getRuntime().availableProcessors();
    TreeSet<Integer> counts = new TreeSet<>();
    if (args.length > 2) {
      for (int i = 2; i < args.length; i++) counts.add(Integer.parseInt(args[i]));
    } else {
      for (int n : new int[] {1, 2, 4, 8, cores}) {
        if (n <= cores) counts.add(n);
      }
    }
    Files.createDirectories(dir);
    System.out.println("cores the process may use: " + cores + "; N = " + counts);
    Map<String, Map<Integer, Figure>> table = new LinkedHashMap<>();
    StageBreakdown breakdown = StageBreakdown.fromProperties();
    if (what.equals("all") || what.equals("readers")) readers(dir, counts, table, breakdown);
    if (what.equals("all") || what.equals("writers")) writers(dir, counts, table);
    print(table, counts);
    if (breakdown != null) breakdown.print();
  }

  private static void readers(Path dir, TreeSet<Integer> counts, Map<String, Map<Integer, Figure>> table,
      StageBreakdown breakdown) throws Exception {
    for (MovieRecipe recipe : MOVIES) {
      if (!recipe.name.contains(System.getProperty("scale.movie", ""))) continue;
      System.out.println("making " + recipe.fileName() + " ...");
      Path movie = FfmpegTool.movie(recipe, dir);
      List<Path> copies = new ArrayList<>();
      for (int i = 0; i < counts.last(); i++) {
        Path copy = dir.resolve("copy-" + i + "-" + recipe.fileName());
        Files.copy(movie, copy, StandardCopyOption.REPLACE_EXISTING);
        copies.add(copy);
      }
      FramePattern pattern = recipe.pattern();
      for (String library : new String[] {"varnesk2", "opencv"}) {
        if (!library.contains(System.getProperty("scale.library", ""))) continue;
        Supplier<FrameSource> make = library.equals("varnesk2") ? Varnesk2Source::new : OpenCvSource::new;
        Map<Integer, Figure> row = table.computeIfAbsent(
            "read " + recipe.width + "x" + recipe.height + " " + library, k -> new LinkedHashMap<>());
        for (int n : counts) {
          System.out.println("  " + library + " readers, N = " + n + " ...");
          row.put(n, measure(n, recipe.frames, i -> () -> readAll(make.get(), copies.get(i), recipe.frames, pattern)));
        }
      }
      if (breakdown != null && "varnesk2".contains(System.getProperty("scale.library", ""))) {
        for (int n : new TreeSet<>(List.of(1, counts.last()))) {
          System.out.println("  varnesk2 stages, N = " + n + " ...");
          breakdown.measure(recipe.width + "x" + recipe.height, copies, n, recipe.frames);
        }
      }
      for (Path copy : copies) Files.deleteIfExists(copy);
    }
  }

  private static int readAll(FrameSource source, Path movie, int frames, FramePattern pattern) throws Exception {
    int[] wrong = {0};
    try (source) {
      source.open(movie);
      int got = source.readInOrder(frames, (n, pixels) -> {
        if (pattern.frameNumber(pixels) != n) wrong[0]++;
      });
      return wrong[0] + frames - got;
    }
  }

  private static void writers(Path dir, TreeSet<Integer> counts, Map<String, Map<Integer, Figure>> table)
      throws Exception {
    if (!MovieWriter.compressorNames().contains(WRITER_COMPRESSOR)) {
      throw new IllegalStateException("no compressor named " + WRITER_COMPRESSOR + " in " + MovieWriter.compressorNames());
    }
    FramePattern pattern = new FramePattern(WRITER_WIDTH, WRITER_HEIGHT, false, 10);
    int[][] frames = new int[WRITER_FRAMES][];
    for (int i = 0; i < frames.length; i++) frames[i] = pattern.argb(i);
    long frameDuration = MovieWriter.frameDuration(25);
    String[][] cases = {
        {"write raw varnesk2", "varnesk2", null},
        {"write raw opencv", "opencv", "raw"},
        {"write mjpeg varnesk2", "varnesk2", WRITER_COMPRESSOR},
        {"write mjpeg opencv", "opencv", "mjpg"}};
    for (String[] c : cases) {
      if (!c[1].contains(System.getProperty("scale.library", ""))) continue;
      if (!c[0].contains(System.getProperty("scale.writer", ""))) continue;
      Map<Integer, Figure> row = table.computeIfAbsent(c[0], k -> new LinkedHashMap<>());
      for (int n : counts) {
        System.out.println("  " + c[0] + ", N = " + n + " ...");
        row.put(n, measure(n, frames.length, i -> new Job() {
          private long bytes;

          @Override
          public int run() throws Exception {
            Path out = dir.resolve("out-" + i + ".avi");
            FrameSink sink = c[1].equals("varnesk2") ? new Varnesk2Sink(c[2])
                : c[2].equals("raw") ? OpenCvSink.raw() : new OpenCvSink();
            try {
              sink.open(out, WRITER_WIDTH, WRITER_HEIGHT, frameDuration);
              for (int[] frame : frames) sink.write(frame);
            } finally {
              sink.close();
            }
            bytes = Files.size(out);
            Files.deleteIfExists(out);
            return 0;
          }

          @Override
          public long bytesWritten() {
            return bytes;
          }
        }));
      }
    }
  }

  /** Makes the job of thread i of a case. */
  interface JobMaker {
    Job make(int i);
  }

  // Runs n jobs on n threads at once, PASSES times, and keeps the fastest pass.
  private static Figure measure(int n, int framesEach, JobMaker maker) throws Exception {
    Figure best = null;
    for (int pass = 0; pass < PASSES; pass++) {
      Figure f = measureOnce(n, framesEach, maker);
      if (f.error != null) return f;
      if (best == null || f.fps > best.fps) best = f;
    }
    return best;
  }

  private static Figure measureOnce(int n, int framesEach, JobMaker maker) throws Exception {
    CyclicBarrier start = new CyclicBarrier(n + 1);
    CyclicBarrier end = new CyclicBarrier(n + 1);
    AtomicInteger wrong = new AtomicInteger();
    AtomicReference<Throwable> failure = new AtomicReference<>();
    List<Thread> threads = new ArrayList<>();
    List<Job> jobs = new ArrayList<>();
    for (int i = 0; i < n; i++) {
      Job job = maker.make(i);
      jobs.add(job);
      Thread t = new Thread(() -> {
        try {
          start.await();
          wrong.addAndGet(job.run());
        } catch (Throwable e) {
          failure.compareAndSet(null, e);
        } finally {
          try {
            end.await();
          } catch (Exception ignored) {
            // the main thread is gone; nothing to report to
          }
        }
      }, "scale-" + i);
      t.start();
      threads.add(t);
    }
    com.sun.management.OperatingSystemMXBean os =
        (com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();
    start.await();
    MachineBusy machine0 = MachineBusy.now();
    long cpu0 = os.getProcessCpuTime();
    long t0 = System.nanoTime();
    end.await();
    long wall = System.nanoTime() - t0;
    long cpu = os.getProcessCpuTime() - cpu0;
    double machine = MachineBusy.now().coresSince(machine0);
    for (Thread t : threads) t.join();
    Figure f = new Figure();
    f.load = os.getSystemLoadAverage();
    if (failure.get() != null) {
      f.error = failure.get().toString();
      return f;
    }
    f.fps = (double) n * framesEach / (wall / 1e9);
    f.coresBusy = (double) cpu / wall;
    f.cpuMsPerFrame = cpu / 1e6 / ((double) n * framesEach);
    f.machineBusy = machine;
    long bytes = 0;
    for (Job job : jobs) bytes += job.bytesWritten();
    f.megabytesPerSecond = bytes / 1e6 / (wall / 1e9);
    f.wrong = wrong.get();
    return f;
  }

  private static void print(Map<String, Map<Integer, Figure>> table, TreeSet<Integer> counts) {
    StringBuilder out = new StringBuilder();
    out.append(String.format(Locale.ROOT, "%n%-28s %4s %10s %8s %7s %7s %9s %8s %7s %6s%n", "case", "N",
        "frames/s", "x N=1", "cores", "machine", "CPU ms/f", "MB/s", "wrong", "load"));
    for (Map.Entry<String, Map<Integer, Figure>> row : table.entrySet()) {
      Figure one = row.getValue().get(counts.first());
      for (Map.Entry<Integer, Figure> e : row.getValue().entrySet()) {
        Figure f = e.getValue();
        if (f.error != null) {
          out.append(String.format(Locale.ROOT, "%-28s %4d %s%n", row.getKey(), e.getKey(), f.error));
          continue;
        }
        double ratio = one != null && one.error == null ? f.fps / one.fps : Double.NaN;
        out.append(String.format(Locale.ROOT, "%-28s %4d %10.1f %8.2f %7.1f %7.1f %9.3f %8s %7d %6.1f%n",
            row.getKey(), e.getKey(), f.fps, ratio, f.coresBusy, f.machineBusy, f.cpuMsPerFrame,
            f.megabytesPerSecond > 0 ? String.format(Locale.ROOT, "%.0f", f.megabytesPerSecond) : "-", f.wrong, f.load));
      }
    }
    out.append(String.format(Locale.ROOT, "%nvarnesk2 over OpenCV, aggregate frames/s%n%-28s", "case"));
    for (int n : counts) out.append(String.format(Locale.ROOT, " %7s", "N=" + n));
    out.append('\n');
    for (Map.Entry<String, Map<Integer, Figure>> row : table.entrySet()) {
      if (!row.getKey().endsWith(" varnesk2")) continue;
      String base = row.getKey().substring(0, row.getKey().length() - " varnesk2".length());
      Map<Integer, Figure> anchor = table.get(base + " opencv");
      if (anchor == null) continue;
      out.append(String.format(Locale.ROOT, "%-28s", base));
      for (int n : counts) {
        Figure ours = row.getValue().get(n);
        Figure theirs = anchor.get(n);
        boolean both = ours != null && theirs != null && ours.error == null && theirs.error == null;
        out.append(String.format(Locale.ROOT, " %7s", both ? String.format(Locale.ROOT, "%.2f", ours.fps / theirs.fps) : "-"));
      }
      out.append('\n');
    }
    System.out.print(out);
  }
}
