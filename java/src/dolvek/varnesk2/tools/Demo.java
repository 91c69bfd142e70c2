package dolvek.varnesk2.tools;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.MovieWriter;
import dolvek.varnesk2.cli.Main;
import dolvek.varnesk2.core.NativeLibrary;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * The demo, on data it makes itself: writes a short animation with the writer, then runs the
 * command-line tool's info, thumbs and transcode on it, transcoding through two compressors (a
 * lossless one and a lossy one where this machine has them), reads each transcoded file back
 * against the original, and prints where every output is. Outputs go to the directory given as
 * the first argument, "demo-output" by default. Exits with 1 at the first step that fails.
 */
public final class Demo {
  private static final String[] PREFERRED = {"FFV1", "H.264"};

  private Demo() {}

  public static void main(String[] args) throws Exception {
    Path dir = Path.of(args.length > 0 ? args[0] : "demo-output").toAbsolutePath();
    Files.createDirectories(dir);
    NativeLibrary.check();
    System.out.println("libvarnesk2 loaded from " + NativeLibrary.source());
    List<String> compressors = MovieWriter.compressorNames();
    System.out.println("video compressors here: " + String.join(", ", compressors));

    Path movie = dir.resolve("animation.avi");
    Path sheet = dir.resolve("contact-sheet.png");
    tool("write", movie.toString(), "--size", "480x270", "--frames", "150", "--fps", "25", "--alpha");
    tool("info", movie.toString());
    tool("thumbs", movie.toString(), sheet.toString(), "--cols", "5", "--rows", "3", "--width", "1000");

    List<Path> outputs = new ArrayList<>(List.of(sheet, movie));
    List<Path> transcoded = new ArrayList<>();
    for (String codec : pick(compressors)) {
      Path out = dir.resolve("animation-" + codec.toLowerCase(Locale.ROOT).replaceAll("[^a-z0-9]+", "") + ".avi");
      tool("transcode", movie.toString(), out.toString(), "--codec", codec);
      compare(movie, out);
      transcoded.add(out);
    }
    if (transcoded.isEmpty()) {
      System.out.println("no compressor on this machine: transcoding skipped");
    } else {
      List<String> info = new ArrayList<>(List.of("info"));
      transcoded.forEach(p -> info.add(p.toString()));
      tool(info.toArray(new String[0]));
      outputs.addAll(transcoded);
    }

    System.out.println();
    System.out.println("outputs in " + dir + ":");
    for (Path p : outputs) {
      System.out.printf(Locale.ROOT, "  %-28s %,d bytes%s%n", p.getFileName(), Files.size(p),
          p.equals(sheet) ? "   <- look at this first" : "");
    }
    System.out.println("try: ./varnesk2 --help");
  }

  // Two compressors to transcode through: the preferred ones this machine has, else the first.
  private static List<String> pick(List<String> compressors) {
    List<String> picked = new ArrayList<>();
    for (String name : PREFERRED) {
      if (compressors.contains(name)) {
        picked.add(name);
      }
    }
    for (String name : compressors) {
      if (picked.size() < 2 && !picked.contains(name)) {
        picked.add(name);
      }
    }
    return picked;
  }

  // Runs one command of the tool as a user would type it, and stops the demo if it fails.
  private static void tool(String... args) {
    System.out.println();
    System.out.println("$ varnesk2 " + String.join(" ", quoted(args)));
    int exit = Main.run(args);
    if (exit != 0) {
      System.err.println("the demo stops: varnesk2 " + args[0] + " exited with " + exit);
      System.exit(1);
    }
  }

  private static List<String> quoted(String[] args) {
    List<String> words = new ArrayList<>();
    for (String a : args) {
      words.add(a.contains(" ") ? "'" + a + "'" : a);
    }
    return words;
  }

  // Reads both files frame by frame and says how far the colours of the copy moved.
  private static void compare(Path original, Path copy) throws Exception {
    try (MovieReader a = MovieReader.open(original, false); MovieReader b = MovieReader.open(copy, false)) {
      if (a.frameCount() != b.frameCount() || a.width() != b.width() || a.height() != b.height()) {
        throw new IllegalStateException(copy + " holds " + b.frameCount() + " frames of " + b.width()
            + "x" + b.height() + ", not the " + a.frameCount() + " of " + a.width() + "x" + a.height());
      }
      int[] x = new int[a.width() * a.height()];
      int[] y = new int[x.length];
      long difference = 0;
      long different = 0;
      for (int n = 0; n < a.frameCount(); n++) {
        a.grab(n, x);
        b.grab(n, y);
        for (int i = 0; i < x.length; i++) {
          if (x[i] != y[i]) {
            different++;
            for (int shift = 0; shift < 24; shift += 8) {
              difference += Math.abs((x[i] >> shift & 0xFF) - (y[i] >> shift & 0xFF));
            }
          }
        }
      }
      if (different == 0) {
        System.out.println("read back: all " + a.frameCount() + " frames exactly as in " + original.getFileName());
      } else {
        System.out.printf(Locale.ROOT, "read back: all %d frames, colours %.2f levels from %s's on average%n",
            a.frameCount(), difference / (3.0 * x.length * a.frameCount()), original.getFileName());
      }
    }
  }
}
