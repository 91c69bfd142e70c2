// The reader benchmark: on generated 1080p and 640x480 H.264 movies, reads every frame in order
// and 50 fixed pseudo-random frames through varnesk2's Java API, through OpenCV's Java
// VideoCapture (seek with CAP_PROP_POS_FRAMES, read, convert to an ARGB int[]), and through the
// ffmpeg tool (decode to BGRA), counts the wrong frames each returns, and prints one table.
// Speeds are the best of two passes; open time is the first open's, peak memory the whole run's.
//
// Each reader runs in its own child process under /usr/bin/time, so its peak memory is its own
// and one reader's caches never warm another's. The parent only makes the movies, starts the
// children and prints what they report.
//
// Then, per movie, reader_stages (a native program given as the second argument, with the jar
// as the third) grabs the same frames through nativeGrabPixels with the library's stage timing
// on, and a second table shows where a grab's time goes: each stage's time per grab on the
// calling thread and on the streaming threads, beside the whole grab, and the median and 99th
// percentile of the whole grab and of the caller's wait for completion. Streaming work that runs
// while the caller copies (the next frame decoded ahead) overlaps the calling thread's stages,
// so the two columns do not add up to the grab.
package dolvek.varnesk2.bench;

import dolvek.varnesk2.movies.FfmpegTool;
import dolvek.varnesk2.movies.FramePattern;
import dolvek.varnesk2.movies.MovieRecipe;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.TimeUnit;

public final class ReaderBench {
  static final int RANDOM_GRABS = 50;
  static final int PASSES = 2;
  static final long RANDOM_SEED = 20261222L;
  static final String[] READERS = {"varnesk2", "opencv", "ffmpeg"};

  // The noisy movies make decoding the larger part of a frame's cost; the light ones (flat
  // areas, no texture) decode fast, so what the reader adds outside the decoder shows.
  static final List<MovieRecipe> MOVIES = List.of(
      h264("h264-1080p-key250", 1920, 1080, 250, 300, 10),
      h264("h264-1080p-key25", 1920, 1080, 25, 300, 10),
      h264("h264-1080p-key250-light", 1920, 1080, 250, 600, 0),
      h264("h264-1080p-key25-light", 1920, 1080, 25, 600, 0),
      h264("h264-640x480-key250", 640, 480, 250, 500, 10));

  private static MovieRecipe h264(String name, int w, int h, int keyInterval, int frames, int noise) {
    return MovieRecipe.builder(name, "mp4", "-c:v", "libx264", "-preset", "fast", "-crf", "20",
            "-g", String.valueOf(keyInterval), "-keyint_min", String.valueOf(keyInterval),
            "-sc_threshold", "0", "-bf", "3", "-pix_fmt", "yuv420p")
        .size(w, h).frames(frames).noise(noise).build();
  }

  // READER_BENCH_MOVIES and READER_BENCH_READERS (comma-separated names) narrow a run to some
  // movies and readers, for a short run while working on one of them.
  private static boolean chosen(String variable, String name) {
    String list = System.getenv(variable);
    return list == null || list.isEmpty() || List.of(list.split(",")).contains(name);
  }

  /** What one reader measured on one movie. */
  static final class Result {
    double openMs;
    double inOrderFps;
    double randomMs;
    int wrong;
    long peakKb;
    String error;
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("measure")) {
      measureInChild(args[1], Path.of(args[2]), Integer.parseInt(args[3]));
      return;
    }
    Path dir = Path.of(args.length > 0 ? args[0] : "bench-movies");
    String stagesProgram = args.length > 2 ? args[1] : null;
    String jar = args.length > 2 ? args[2] : null;
    Map<String, Map<String, Result>> results = new LinkedHashMap<>();
    Map<String, List<String>> stages = new LinkedHashMap<>();
    for (MovieRecipe recipe : MOVIES) {
      if (!chosen("READER_BENCH_MOVIES", recipe.name)) continue;
      System.out.println("making " + recipe.fileName() + " ...");
      Path movie = FfmpegTool.movie(recipe, dir);
      Map<String, Result> row = new LinkedHashMap<>();
      for (String reader : READERS) {
        if (!chosen("READER_BENCH_READERS", reader)) continue;
        System.out.println("  " + reader + " ...");
        row.put(reader, runChild(reader, movie, recipe));
      }
      results.put(recipe.name, row);
      if (stagesProgram != null && chosen("READER_BENCH_READERS", "varnesk2")) {
        System.out.println("  varnesk2 stages ...");
        stages.put(recipe.name, runStages(stagesProgram, jar, movie, recipe));
      }
    }
    printTable(results);
    printStages(stages);
  }

  // Runs reader_stages on the movie with the benchmark's random frames and answers its lines.
  private static List<String> runStages(String program, String jar, Path movie, MovieRecipe recipe)
      throws IOException, InterruptedException {
    StringBuilder picks = new StringBuilder();
    for (int pick : randomFrames(recipe.frames)) picks.append(picks.length() == 0 ? "" : ",").append(pick);
    Path report = Files.createTempFile("reader-stages", ".txt");
    Process p = new ProcessBuilder(program, jar, movie.toString(), String.valueOf(recipe.frames), picks.toString())
        .redirectOutput(report.toFile()).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    List<String> lines = new ArrayList<>();
    if (!p.waitFor(30, TimeUnit.MINUTES)) {
      p.destroyForcibly();
      lines.add("error timed out");
    } else if (p.exitValue() != 0) {
      lines.add("error failed (" + p.exitValue() + ")");
    } else {
      lines.addAll(Files.readAllLines(report));
    }
    Files.deleteIfExists(report);
    return lines;
  }

  // One block per movie: the whole grab, then each stage in ms per grab, in order and at random.
  private static void printStages(Map<String, List<String>> stages) {
    if (stages.isEmpty()) return;
    StringBuilder out = new StringBuilder();
    out.append(String.format(Locale.ROOT, "%nwhere a varnesk2 grab's time goes (ms per grab, nativeGrabPixels "
        + "with stage timing on; streaming stages overlap the calling thread's)%n"));
    out.append(String.format(Locale.ROOT, "%-25s %-10s %-28s %10s %10s%n", "movie", "thread", "stage",
        "in order", "random"));
    for (Map.Entry<String, List<String>> movie : stages.entrySet()) {
      Map<String, String[]> rows = new LinkedHashMap<>();
      for (String line : movie.getValue()) {
        String[] f = line.split(" ", 5);
        if (f[0].equals("error")) {
          out.append(String.format(Locale.ROOT, "%-25s %s%n", movie.getKey(), line));
        } else if (f[0].equals("decoder")) {
          rows.computeIfAbsent("-|decoder alone, same frames", k -> new String[2])[f[1].equals("random") ? 1 : 0] = f[2];
        } else if (f[0].equals("grab")) {
          rows.computeIfAbsent("-|whole grab", k -> new String[2])[f[1].equals("random") ? 1 : 0] = f[2];
        } else if (f[0].equals("stage")) {
          rows.computeIfAbsent(f[2] + "|" + f[4], k -> new String[2])[f[1].equals("random") ? 1 : 0] = f[3];
        } else if (f[0].equals("spread")) {
          String[] g = line.split(" ", 4);
          rows.computeIfAbsent("-|" + g[3], k -> new String[2])[g[1].equals("random") ? 1 : 0] = g[2];
        }
      }
      for (Map.Entry<String, String[]> row : rows.entrySet()) {
        String[] key = row.getKey().split("\\|", 2);
        out.append(String.format(Locale.ROOT, "%-25s %-10s %-28s %10s %10s%n", movie.getKey(), key[0], key[1],
            row.getValue()[0], row.getValue()[1]));
      }
      String[] decoder = rows.get("-|decoder alone, same frames");
      String[] grab = rows.get("-|whole grab");
      if (decoder != null && grab != null && decoder[0] != null && decoder[1] != null && grab[0] != null
          && grab[1] != null) {
        out.append(String.format(Locale.ROOT, "%-25s %-10s %-28s %10.2f %10.2f%n", movie.getKey(), "-",
            "grab / decoder alone", Double.parseDouble(grab[0]) / Double.parseDouble(decoder[0]),
            Double.parseDouble(grab[1]) / Double.parseDouble(decoder[1])));
      }
    }
    System.out.print(out);
  }

  // Starts this class again as "measure <reader> <movie> <frames>" under /usr/bin/time and
  // reads its report line and the peak resident size.
  private static Result runChild(String reader, Path movie, MovieRecipe recipe)
      throws IOException, InterruptedException {
    Path report = Files.createTempFile("reader-bench", ".txt");
    Path timeLog = Files.createTempFile("reader-bench", ".time");
    List<String> cmd = new ArrayList<>(List.of("/usr/bin/time", "-f", "%M", "-o", timeLog.toString()));
    cmd.addAll(ChildJava.command(ReaderBench.class, "measure", reader, movie.toString(),
        String.valueOf(recipe.frames)));
    Process p = new ProcessBuilder(cmd).redirectOutput(report.toFile())
        .redirectError(ProcessBuilder.Redirect.INHERIT).start();
    Result r = new Result();
    if (!p.waitFor(30, TimeUnit.MINUTES)) {
      p.destroyForcibly();
      r.error = "timed out";
      return r;
    }
    List<String> lines = Files.readAllLines(report);
    String last = lines.isEmpty() ? "" : lines.get(lines.size() - 1);
    if (p.exitValue() != 0 || !last.startsWith("result ")) {
      r.error = "failed (" + p.exitValue() + ") " + String.join(" | ", lines);
    } else {
      String[] f = last.split(" ");
      r.openMs = Double.parseDouble(f[1]);
      r.inOrderFps = Double.parseDouble(f[2]);
      r.randomMs = Double.parseDouble(f[3]);
      r.wrong = Integer.parseInt(f[4]);
    }
    List<String> time = Files.readAllLines(timeLog);
    for (String t : time) {
      if (t.matches("\\d+")) r.peakKb = Long.parseLong(t);
    }
    Files.deleteIfExists(report);
    Files.deleteIfExists(timeLog);
    return r;
  }

  /** The fixed frames every reader grabs at random, the same for each run. */
  static int[] randomFrames(int frames) {
    Random random = new Random(RANDOM_SEED);
    int[] picks = new int[RANDOM_GRABS];
    for (int i = 0; i < picks.length; i++) picks[i] = random.nextInt(frames);
    return picks;
  }

  private static void measureInChild(String reader, Path movie, int frames) throws Exception {
    FrameSource source;
    switch (reader) {
      case "varnesk2": source = new Varnesk2Source(); break;
      case "opencv": source = new OpenCvSource(); break;
      case "ffmpeg": source = new FfmpegSource(); break;
      default: throw new IllegalArgumentException(reader);
    }
    long t0 = System.nanoTime();
    source.open(movie);
    double openMs = source.opens() ? (System.nanoTime() - t0) / 1e6 : Double.NaN;
    FramePattern pattern = new FramePattern(source.width(), source.height(), false, 0);

    // Reading a frame's number looks at sixteen pixels, so checking every frame costs nothing
    // next to decoding it. Each measurement runs PASSES times and keeps its best, so a burst of
    // load from elsewhere on the machine does not decide the figure; wrong frames count in
    // every pass.
    int[] wrong = {0};
    double inOrderSeconds = Double.MAX_VALUE;
    for (int pass = 0; pass < PASSES; pass++) {
      if (pass > 0) {
        source.close();
        source.open(movie);
      }
      long t1 = System.nanoTime();
      int got = source.readInOrder(frames, (n, pixels) -> {
        if (pattern.frameNumber(pixels) != n) wrong[0]++;
      });
      double seconds = (System.nanoTime() - t1) / 1e9;
      wrong[0] += frames - got;
      if (source.timesInOrderItself()) seconds = source.inOrderSeconds(frames);
      inOrderSeconds = Math.min(inOrderSeconds, seconds);
    }

    int[] picks = randomFrames(frames);
    double randomMs = Double.MAX_VALUE;
    for (int pass = 0; pass < PASSES; pass++) {
      long t2 = System.nanoTime();
      for (int pick : picks) {
        if (!source.grab(pick, pixels -> pattern.frameNumber(pixels) == pick)) wrong[0]++;
      }
      randomMs = Math.min(randomMs, (System.nanoTime() - t2) / 1e6 / picks.length);
    }
    source.close();
    System.out.printf(Locale.ROOT, "result %.1f %.1f %.2f %d%n", openMs, frames / inOrderSeconds,
        randomMs, wrong[0]);
  }

  private static void printTable(Map<String, Map<String, Result>> results) {
    StringBuilder out = new StringBuilder();
    out.append(String.format(Locale.ROOT, "%n%-21s %-9s %9s %10s %11s %7s %9s%n", "movie", "reader",
        "open ms", "in order", "random ms", "wrong", "peak MB"));
    out.append(String.format(Locale.ROOT, "%-21s %-9s %9s %10s %11s %7s %9s%n", "", "", "",
        "frames/s", "per grab", "frames", ""));
    for (Map.Entry<String, Map<String, Result>> movie : results.entrySet()) {
      for (Map.Entry<String, Result> e : movie.getValue().entrySet()) {
        Result r = e.getValue();
        if (r.error != null) {
          out.append(String.format(Locale.ROOT, "%-21s %-9s %s%n", movie.getKey(), e.getKey(), r.error));
          continue;
        }
        out.append(String.format(Locale.ROOT, "%-21s %-9s %9s %10.1f %11.2f %7d %9.1f%n",
            movie.getKey(), e.getKey(),
            Double.isNaN(r.openMs) ? "-" : String.format(Locale.ROOT, "%.1f", r.openMs), r.inOrderFps, r.randomMs, r.wrong, r.peakKb / 1024.0));
      }
    }
    out.append(String.format(Locale.ROOT, "%nratios of varnesk2 to each anchor (in order: speed, "
        + "above 1 is faster; random: time, below 1 is faster)%n"));
    out.append(String.format(Locale.ROOT, "%-21s %-9s %12s %12s%n", "movie", "anchor", "in order", "random"));
    for (Map.Entry<String, Map<String, Result>> movie : results.entrySet()) {
      Result ours = movie.getValue().get("varnesk2");
      for (String anchor : new String[] {"opencv", "ffmpeg"}) {
        Result a = movie.getValue().get(anchor);
        if (ours == null || a == null || ours.error != null || a.error != null) continue;
        out.append(String.format(Locale.ROOT, "%-21s %-9s %12.2f %12.2f%n", movie.getKey(), anchor,
            ours.inOrderFps / a.inOrderFps, ours.randomMs / a.randomMs));
      }
    }
    System.out.print(out);
  }
}
