// The writer benchmark: at 1920x1080 and 640x480, writes the same generated moving frames
// through varnesk2's MovieWriter (uncompressed and through every listed compressor), the ffmpeg
// tool (the same encoder and settings, reading raw frames from the page cache), OpenCV's Java
// VideoWriter (MJPG) and plain Java through a FileChannel, and each compressor's encoder alone
// (no graph, no file), and prints one table of speeds and memory with the ratios of ours to
// each peer.
//
// Each Java case runs in a child JVM of its own, so one case's memory and caches never count for
// another: it loads the frames into int[] arrays and loads its native library, then resets the
// process's peak resident size, so "added" is what writing costs on top of the frames a caller
// already holds (in its first run). The ffmpeg tool reports its own whole-process peak. Speeds
// are the best of PASSES runs; each run's file is deleted as soon as it is measured.
package dolvek.varnesk2.bench;

import dolvek.varnesk2.MovieWriter;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.TimeUnit;

public final class WriterBench {
  static final long FRAME_DURATION = 400_000;  // 25 frames a second
  static final int PASSES = 2;
  static final double COMPRESSOR_TARGET = 0.95;
  static final double UNCOMPRESSED_TARGET = 0.9;
  static final String OURS = "varnesk2";
  static final String UNCOMPRESSED = "uncompressed";
  static final String FFMPEG = "ffmpeg";
  static final String OPENCV = "opencv";
  static final String FILE_CHANNEL = "java";
  static final String ENCODER = "encoder";
  static final String MJPEG = "Motion JPEG";

  /** One frame size and how many frames to write at it. */
  static final class Shape {
    final int width;
    final int height;
    final int frames;

    Shape(int width, int height, int frames) {
      this.width = width;
      this.height = height;
      this.frames = frames;
    }

    String name() {
      return width + "x" + height;
    }
  }

  static final List<Shape> SHAPES = List.of(new Shape(1920, 1080, 100), new Shape(640, 480, 300));

  /** What one case measured: the best speed, and memory as the case can report it. */
  static final class Result {
    double fps;
    long addedKb = -1;    // Java cases and encoders alone: the peak over the prepared frames
    long peakKb = -1;     // the ffmpeg tool: its whole-process peak
    long fileBytes = -1;  // none for an encoder alone
    String error;
  }

  /** A row of the table: who wrote, and with what. */
  static final class Case {
    final String writer;
    final String codec;

    Case(String writer, String codec) {
      this.writer = writer;
      this.codec = codec;
    }

    String label() {
      return writer + " " + codec;
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("measure")) {
      measureInChild(args[1], args[2].equals("-") ? null : args[2], Path.of(args[3]),
          new Shape(Integer.parseInt(args[4]), Integer.parseInt(args[5]), Integer.parseInt(args[6])),
          Path.of(args[7]));
      return;
    }
    if (args.length != 3) {
      throw new IllegalArgumentException(
          "usage: WriterBench <scratch directory> <writer_tool_options> <writer_encoder_memory>");
    }
    Path dir = Path.of(args[0]).toAbsolutePath();
    Files.createDirectories(dir);
    String loadBefore = loadAverage();
    List<String> names = MovieWriter.compressorNames();
    System.out.println("compressors: " + names);
    Map<String, Map<String, Result>> results = new LinkedHashMap<>();
    Map<String, List<Case>> cases = new LinkedHashMap<>();
    for (Shape shape : SHAPES) {
      Path raw = dir.resolve("frames-" + shape.name() + ".bgra");
      System.out.println("generating " + shape.frames + " frames of " + shape.name() + " ...");
      RawFrames.write(raw, shape.width, shape.height, shape.frames);
      FfmpegEncodings encodings = new FfmpegEncodings(args[1], shape.width, shape.height);
      Map<String, Result> row = new LinkedHashMap<>();
      List<Case> list = casesFor(names, encodings);
      for (Case c : list) {
        System.out.println("  " + c.label() + " ...");
        row.put(c.label(), run(c, raw, shape, dir, encodings, args[2]));
      }
      Files.deleteIfExists(raw);
      results.put(shape.name(), row);
      cases.put(shape.name(), list);
    }
    System.out.print(new WriterTable(results, cases, names).render());
    // Other work on the machine slows every case; the load says how much there was.
    System.out.println("load average (1, 5, 15 min): " + loadBefore + " before, " + loadAverage()
        + " after, on " + Runtime.getRuntime().availableProcessors() + " cores");
  }

  private static String loadAverage() throws IOException {
    String[] f = Files.readString(Path.of("/proc/loadavg")).trim().split(" ");
    return f[0] + " " + f[1] + " " + f[2];
  }

  private static List<Case> casesFor(List<String> names, FfmpegEncodings encodings) {
    List<Case> list = new ArrayList<>();
    list.add(new Case(OURS, UNCOMPRESSED));
    list.add(new Case(FILE_CHANNEL, UNCOMPRESSED));
    list.add(new Case(FFMPEG, UNCOMPRESSED));
    for (String name : names) {
      list.add(new Case(OURS, name));
      if (encodings.forCompressor(name) != null) list.add(new Case(FFMPEG, name));
      list.add(new Case(ENCODER, name));
    }
    list.add(new Case(OPENCV, MJPEG));
    return list;
  }

  private static Result run(Case c, Path raw, Shape shape, Path dir, FfmpegEncodings encodings,
      String encoderProbe) throws Exception {
    if (c.writer.equals(ENCODER)) {
      return EncoderAlone.measure(encoderProbe, c.codec, raw, shape.width, shape.height,
          FRAME_DURATION, shape.frames, PASSES);
    }
    Path out = dir.resolve("out-" + shape.name() + ".avi");
    if (!c.writer.equals(FFMPEG)) return runChild(c, raw, shape, out);
    List<String> encoding = c.codec.equals(UNCOMPRESSED)
        ? FfmpegEncodings.UNCOMPRESSED : encodings.forCompressor(c.codec);
    System.out.println("    ffmpeg " + String.join(" ", encoding));
    return runTool(encoding, raw, shape, out);
  }

  private static Result runTool(List<String> encoding, Path raw, Shape shape, Path out) {
    Result r = new Result();
    double best = Double.MAX_VALUE;
    try {
      for (int pass = 0; pass < PASSES; pass++) {
        FfmpegEncoder.Run run = FfmpegEncoder.encode(raw, shape.width, shape.height, shape.frames,
            FRAME_DURATION, encoding, out);
        best = Math.min(best, run.seconds);
        r.peakKb = Math.max(r.peakKb, run.peakKb);
        r.fileBytes = run.fileBytes;
      }
      r.fps = shape.frames / best;
    } catch (IOException | InterruptedException e) {
      r.error = e.getMessage();
    }
    return r;
  }

  // Starts this class again as "measure <writer> <codec or -> <raw> <w> <h> <frames> <out>" and
  // reads its report line.
  private static Result runChild(Case c, Path raw, Shape shape, Path out)
      throws IOException, InterruptedException {
    Path report = Files.createTempFile(out.getParent(), "writer-bench", ".txt");
    String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
    List<String> cmd = new ArrayList<>(List.of(java, "-cp", System.getProperty("java.class.path")));
    for (String property : System.getProperties().stringPropertyNames()) {
      if (property.startsWith("varnesk2.")) cmd.add("-D" + property + "=" + System.getProperty(property));
    }
    String codec = c.codec.equals(UNCOMPRESSED) ? "-" : c.codec;
    cmd.addAll(List.of(WriterBench.class.getName(), "measure", c.writer, codec, raw.toString(),
        String.valueOf(shape.width), String.valueOf(shape.height), String.valueOf(shape.frames),
        out.toString()));
    Process p = new ProcessBuilder(cmd).redirectOutput(report.toFile())
        .redirectError(ProcessBuilder.Redirect.INHERIT).start();
    Result r = new Result();
    try {
      if (!p.waitFor(20, TimeUnit.MINUTES)) {
        p.destroyForcibly();
        r.error = "timed out";
        return r;
      }
      List<String> lines = Files.readAllLines(report);
      String last = lines.isEmpty() ? "" : lines.get(lines.size() - 1);
      if (p.exitValue() != 0 || !last.startsWith("result ")) {
        r.error = "failed (" + p.exitValue() + ") " + String.join(" | ", lines);
        return r;
      }
      String[] f = last.split(" ");
      r.fps = Double.parseDouble(f[1]);
      r.addedKb = Long.parseLong(f[2]);
      r.fileBytes = Long.parseLong(f[3]);
      return r;
    } finally {
      Files.deleteIfExists(report);
      Files.deleteIfExists(out);
    }
  }

  private static void measureInChild(String writer, String codec, Path raw, Shape shape, Path out)
      throws Exception {
    FrameSink sink;
    switch (writer) {
      case OURS:
        // Loads the library and its FFmpeg libraries before the baseline is taken.
        MovieWriter.compressorNames();
        sink = new Varnesk2Sink(codec);
        break;
      case OPENCV:
        OpenCvSink.load();
        sink = new OpenCvSink();
        break;
      case FILE_CHANNEL:
        sink = new FileChannelSink();
        break;
      default:
        throw new IllegalArgumentException(writer);
    }
    int[][] frames = RawFrames.load(raw, shape.width, shape.height, shape.frames);
    System.gc();
    ProcessMemory.resetPeak();
    long baselineKb = ProcessMemory.residentKb();

    // Memory is the first pass's: a second writer in the same process finds some of the
    // first one's freed memory still held by the C library's per-thread arenas, which is the
    // cost of a process that writes twice, not of a writer.
    double best = Double.MAX_VALUE;
    long fileBytes = 0;
    long addedKb = 0;
    for (int pass = 0; pass < PASSES; pass++) {
      long start = System.nanoTime();
      sink.open(out, shape.width, shape.height, FRAME_DURATION);
      for (int[] frame : frames) sink.write(frame);
      sink.close();
      best = Math.min(best, (System.nanoTime() - start) / 1e9);
      if (pass == 0) addedKb = Math.max(0, ProcessMemory.peakKb() - baselineKb);
      fileBytes = Files.size(out);
      Files.delete(out);
    }
    System.out.printf(Locale.ROOT, "result %.2f %d %d%n", shape.frames / best, addedKb, fileBytes);
  }
}
