// The open benchmark: how long opening a one-hour 640x480 H.264 movie takes, through varnesk2's
// MovieReader (open until ready, frame count read) and through OpenCV's Java VideoCapture (open,
// frame count read), in MP4, Matroska, AVI and MPEG-TS, and whether varnesk2's frame count is
// that of the ffprobe tool counting the stream's packets (-count_packets, every packet read).
//
// The movies are made once in the benchmark's movie folder: one minute encoded with libx264,
// then lengthened to an hour by the ffmpeg tool's stream copy (-stream_loop), and each container
// copied from that. Every open runs in a fresh child process, which first opens the one-minute
// movie through the same reader (so the libraries are loaded and started) and then times the
// open of the hour; the file cache is warm for both readers (the files were just made or
// counted). Each figure is the best of RUNS such processes. Given the open_stages program and the
// jar (second and third arguments), the benchmark then prints where varnesk2's open of each hour
// goes, stage by stage: the run of RUNS whose nativeInit was shortest. OPEN_BENCH_CONTAINERS (comma-separated
// extensions, such as mkv,mp4) narrows a run to some containers; the hour in MP4 is made anyway,
// since the others are copied from it.
package dolvek.varnesk2.bench;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.movies.FfmpegTool;
import dolvek.varnesk2.movies.MovieRecipe;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Locale;
import java.util.concurrent.TimeUnit;
import org.opencv.videoio.VideoCapture;
import org.opencv.videoio.Videoio;

public final class OpenBench {
  static final int RUNS = 3;
  static final int LOOPS = 60;  // one minute, sixty times
  static final String[] CONTAINERS = {"mp4", "mkv", "avi", "ts"};
  static final String[] READERS = {"varnesk2", "opencv"};
  private static final String OPENCV_LIBRARY = "/usr/lib/jni/libopencv_java460.so";

  // About 140 MB an hour: 300 kbit/s, one key frame in 250, B-frames.
  static final MovieRecipe MINUTE = MovieRecipe.builder("open-h264-640x480-minute", "mp4",
          "-c:v", "libx264", "-preset", "fast", "-b:v", "300k", "-g", "250", "-bf", "3",
          "-pix_fmt", "yuv420p")
      .size(640, 480).frames(1500).noise(10).build();

  /** One reader's best open of one movie, and the frame count it reported then. */
  static final class Result {
    double openMs = Double.MAX_VALUE;
    long frames = -1;
    String error;
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("open")) {
      openInChild(args[1], Path.of(args[2]), Path.of(args[3]));
      return;
    }
    Path dir = Path.of(args.length > 0 ? args[0] : "bench-movies");
    String stagesProgram = args.length > 2 ? args[1] : null;
    String jar = args.length > 2 ? args[2] : null;
    Map<String, List<String>> stages = new LinkedHashMap<>();
    System.out.println("making " + MINUTE.fileName() + " and its one-hour copies ...");
    Path minute = FfmpegTool.movie(MINUTE, dir);
    Path hourMp4 = lengthened(minute, dir.resolve("open-h264-640x480-hour.mp4"));

    StringBuilder out = new StringBuilder();
    out.append(String.format(Locale.ROOT, "%n%-34s %8s %11s %11s %7s %11s %11s %11s%n", "movie (one hour)",
        "MB", "varnesk2 ms", "opencv ms", "ratio", "varnesk2 n", "opencv n", "ffprobe n"));
    for (String container : CONTAINERS) {
      if (!chosen(container)) continue;
      Path hour = container.equals("mp4") ? hourMp4
          : copied(hourMp4, dir.resolve("open-h264-640x480-hour." + container));
      long reference = countPackets(hour);
      System.out.println("  " + hour.getFileName() + ": " + reference + " packets (ffprobe)");
      Result ours = best("varnesk2", minute, hour);
      Result opencv = best("opencv", minute, hour);
      if (stagesProgram != null) stages.put(hour.getFileName().toString(), openStages(stagesProgram, jar, minute, hour));
      out.append(String.format(Locale.ROOT, "%-34s %8.1f %11s %11s %7s %11s %11d %11d%s%n",
          hour.getFileName(), Files.size(hour) / 1e6, ms(ours), ms(opencv),
          ours.error == null && opencv.error == null ? String.format(Locale.ROOT, "%.2f", ours.openMs / opencv.openMs) : "-",
          ours.frames, opencv.frames, reference,
          ours.error != null ? "  varnesk2 " + ours.error
              : opencv.error != null ? "  opencv " + opencv.error
              : ours.frames == reference ? "" : "  COUNTS DIFFER"));
    }
    out.append(String.format(Locale.ROOT, "%nopen ms: best of %d fresh processes, the one-minute movie "
        + "opened first in each; ratio: varnesk2 / opencv, below 1 is faster; n: frame counts "
        + "(opencv's is its own estimate; ffprobe's counts every packet)%n", RUNS));
    if (!stages.isEmpty()) printStages(out, stages);
    System.out.print(out);
  }

  // The stage lines ("open <ms> <name>") of the open_stages run, of RUNS, whose nativeInit was
  // shortest.
  private static List<String> openStages(String program, String jar, Path warmUp, Path movie)
      throws IOException, InterruptedException {
    List<String> best = List.of();
    double bestInit = Double.MAX_VALUE;
    for (int run = 0; run < RUNS; run++) {
      List<String> lines = List.of(run(List.of(program, jar, warmUp.toString(), movie.toString())).split("\n"));
      for (String line : lines) {
        String[] f = line.split(" ", 3);
        if (f.length == 3 && f[2].equals("nativeInit") && Double.parseDouble(f[1]) < bestInit) {
          bestInit = Double.parseDouble(f[1]);
          best = lines;
        }
      }
    }
    return best;
  }

  // One column per movie, one row per stage.
  private static void printStages(StringBuilder out, Map<String, List<String>> stages) {
    out.append(String.format(Locale.ROOT, "%nvarnesk2's open by stage, ms (the shortest nativeInit of %d runs; "
        + "the list is made on threads of its own, beside the demuxer and codec; the load holds the five "
        + "stages above it, nativeInit all)%n%-28s", RUNS, "stage"));
    List<String> names = new ArrayList<>();
    for (String movie : stages.keySet()) out.append(String.format(Locale.ROOT, " %34s", movie));
    out.append('\n');
    for (List<String> lines : stages.values()) {
      for (String line : lines) {
        String[] f = line.split(" ", 3);
        if (f.length == 3 && f[0].equals("open") && !names.contains(f[2])) names.add(f[2]);
      }
    }
    for (String name : names) {
      out.append(String.format(Locale.ROOT, "%-28s", name));
      for (List<String> lines : stages.values()) {
        String value = "-";
        for (String line : lines) {
          String[] f = line.split(" ", 3);
          if (f.length == 3 && f[0].equals("open") && f[2].equals(name)) value = f[1];
        }
        out.append(String.format(Locale.ROOT, " %34s", value));
      }
      out.append('\n');
    }
  }

  private static boolean chosen(String container) {
    String list = System.getenv("OPEN_BENCH_CONTAINERS");
    return list == null || list.isEmpty() || List.of(list.split(",")).contains(container);
  }

  private static String ms(Result r) {
    return r.error != null ? "failed" : String.format(Locale.ROOT, "%.1f", r.openMs);
  }

  // The one-minute movie repeated LOOPS times by stream copy, made unless already there.
  private static Path lengthened(Path minute, Path target) throws IOException, InterruptedException {
    return tool(target, "-stream_loop", String.valueOf(LOOPS - 1), "-i", minute.toString(), "-c", "copy");
  }

  private static Path copied(Path source, Path target) throws IOException, InterruptedException {
    return tool(target, "-i", source.toString(), "-c", "copy");
  }

  // Runs the ffmpeg tool with these input and output options into target unless it exists; the
  // tool writes a partial file first, renamed into place when it succeeded.
  private static Path tool(Path target, String... options) throws IOException, InterruptedException {
    if (Files.isRegularFile(target) && Files.size(target) > 0) return target;
    String name = target.getFileName().toString();
    Path partial = target.resolveSibling("partial-" + ProcessHandle.current().pid() + "-" + name);
    List<String> cmd = new ArrayList<>(List.of("ffmpeg", "-nostdin", "-v", "error", "-y"));
    cmd.addAll(List.of(options));
    // The container of the partial name is the target's.
    cmd.addAll(List.of("-f", muxer(name), partial.toString()));
    run(cmd);
    Files.move(partial, target);
    return target;
  }

  private static String muxer(String name) {
    String extension = name.substring(name.lastIndexOf('.') + 1);
    switch (extension) {
      case "mkv": return "matroska";
      case "ts": return "mpegts";
      default: return extension;
    }
  }

  // The number of packets of the first video stream, every one read by ffprobe.
  private static long countPackets(Path movie) throws IOException, InterruptedException {
    List<String> cmd = List.of("ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
        "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", movie.toString());
    // A transport stream lists the stream again under its program: the first line is the count.
    return Long.parseLong(run(cmd).trim().split("\\s+")[0]);
  }

  private static String run(List<String> cmd) throws IOException, InterruptedException {
    Process p = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    String output = new String(p.getInputStream().readAllBytes());
    if (!p.waitFor(10, TimeUnit.MINUTES)) {
      p.destroyForcibly();
      throw new IOException("timed out: " + String.join(" ", cmd));
    }
    if (p.exitValue() != 0) throw new IOException("failed (" + p.exitValue() + "): " + String.join(" ", cmd));
    return output;
  }

  // The best of RUNS child processes, each "open <reader> <warm-up movie> <movie>".
  private static Result best(String reader, Path warmUp, Path movie) throws IOException, InterruptedException {
    Result best = new Result();
    for (int run = 0; run < RUNS; run++) {
      List<String> cmd = ChildJava.command(OpenBench.class, "open", reader, warmUp.toString(), movie.toString());
      Process p = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.INHERIT).start();
      String output = new String(p.getInputStream().readAllBytes()).trim();
      if (!p.waitFor(10, TimeUnit.MINUTES)) {
        p.destroyForcibly();
        best.error = "timed out";
        return best;
      }
      String last = output.isEmpty() ? "" : output.substring(output.lastIndexOf('\n') + 1);
      if (p.exitValue() != 0 || !last.startsWith("result ")) {
        best.error = "failed (" + p.exitValue() + ") " + output;
        return best;
      }
      String[] f = last.split(" ");
      double ms = Double.parseDouble(f[1]);
      if (ms < best.openMs) {
        best.openMs = ms;
        best.frames = Long.parseLong(f[2]);
      }
    }
    return best;
  }

  private static void openInChild(String reader, Path warmUp, Path movie) throws Exception {
    if (reader.equals("varnesk2")) {
      try (MovieReader first = MovieReader.open(warmUp.toString(), false)) {
        first.frameCount();
      }
      long t0 = System.nanoTime();
      try (MovieReader opened = MovieReader.open(movie.toString(), false)) {
        long frames = opened.frameCount();
        report(t0, frames);
      }
    } else {
      System.load(OPENCV_LIBRARY);
      VideoCapture first = new VideoCapture(warmUp.toString(), Videoio.CAP_FFMPEG);
      first.get(Videoio.CAP_PROP_FRAME_COUNT);
      first.release();
      long t0 = System.nanoTime();
      VideoCapture capture = new VideoCapture(movie.toString(), Videoio.CAP_FFMPEG);
      if (!capture.isOpened()) throw new IllegalStateException("OpenCV cannot open " + movie);
      long frames = (long) capture.get(Videoio.CAP_PROP_FRAME_COUNT);
      report(t0, frames);
      capture.release();
    }
  }

  private static void report(long t0, long frames) {
    System.out.printf(Locale.ROOT, "result %.2f %d%n", (System.nanoTime() - t0) / 1e6, frames);
  }
}
