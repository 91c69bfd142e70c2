package dolvek.varnesk2.cli;

import dolvek.varnesk2.FrameRate;
import dolvek.varnesk2.MovieReader;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * {@code info MOVIE...}: each movie's size, frame count, length and rate (and an AVI file's
 * codec), as text or as a JSON
 * array. A movie that cannot be opened is reported on stderr and the others are still shown;
 * the exit code is then 1.
 */
final class InfoCommand implements Command {
  @Override
  public String name() {
    return "info";
  }

  @Override
  public String summary() {
    return "size, frame count, length and frame rate of movies";
  }

  @Override
  public String help() {
    return """
        usage: varnesk2 info MOVIE... [--json]

        Prints each movie's frame size, frame count, length, frame rate and file size, and for
        AVI files the codec named in the file's header.
          --json   one JSON array, an object per movie that opened, for scripts
        Times are also given in 100 ns units, the unit the library counts in.
        """;
  }

  @Override
  public Set<String> flags() {
    return Set.of("json");
  }

  @Override
  public int run(Arguments args, Console console) throws UsageException {
    if (args.positional().isEmpty()) {
      throw new UsageException("info takes one or more movies");
    }
    boolean json = args.flag("json");
    List<String> objects = new ArrayList<>();
    int exit = 0;
    for (String name : args.positional()) {
      try {
        Facts facts = Facts.of(Path.of(name));
        if (json) {
          objects.add(facts.json());
        } else {
          console.out().print(facts.text());
        }
      } catch (IOException e) {
        console.err().println("varnesk2 info: " + Main.oneLine(e));
        if (args.flag("verbose")) {
          e.printStackTrace(console.err());
        }
        exit = 1;
      }
    }
    if (json) {
      console.out().println(objects.isEmpty() ? "[]" : "[\n" + String.join(",\n", objects) + "\n]");
    }
    return exit;
  }

  /** What info shows of one movie. A movie with no frames or no length has no rate (null). */
  record Facts(Path file, long bytes, int width, int height, long frames, long duration,
      FrameRate rate, String codec) {
    static Facts of(Path file) throws IOException {
      try (MovieReader movie = MovieReader.open(file, false)) {
        FrameRate rate = movie.frameCount() > 0 && movie.duration() > 0 ? movie.frameRate() : null;
        boolean regular = Files.isRegularFile(file);
        long bytes = regular ? Files.size(file) : -1;
        String codec = regular ? AviCodec.of(file) : null;
        return new Facts(file, bytes, movie.width(), movie.height(), movie.frameCount(),
            movie.duration(), rate, codec);
      }
    }

    String text() {
      StringBuilder s = new StringBuilder(file + "\n");
      s.append(String.format(Locale.ROOT, "  size      %dx%d pixels%n", width, height));
      s.append(String.format(Locale.ROOT, "  frames    %d%n", frames));
      s.append(String.format(Locale.ROOT, "  length    %.3f s (%d x 100 ns)%n", duration / 1e7, duration));
      if (rate != null) {
        s.append(String.format(Locale.ROOT, "  rate      %.3f frames/s (%d x 100 ns a frame)%n",
            rate.framesPerSecond(), rate.frameDuration()));
      }
      if (codec != null) {
        s.append("  codec     ").append(codec).append('\n');
      }
      if (bytes >= 0) {
        s.append(String.format(Locale.ROOT, "  file      %d bytes%n", bytes));
      }
      return s.toString();
    }

    String json() {
      StringBuilder s = new StringBuilder("  {\"file\": " + Json.string(file.toString()));
      s.append(", \"width\": ").append(width).append(", \"height\": ").append(height);
      s.append(", \"frames\": ").append(frames);
      s.append(", \"duration100ns\": ").append(duration);
      s.append(String.format(Locale.ROOT, ", \"seconds\": %.7f", duration / 1e7));
      if (rate != null) {
        s.append(String.format(Locale.ROOT, ", \"framesPerSecond\": %.6f", rate.framesPerSecond()));
        s.append(", \"frameDuration100ns\": ").append(rate.frameDuration());
      }
      if (codec != null) {
        s.append(", \"codec\": ").append(Json.string(codec));
      }
      if (bytes >= 0) {
        s.append(", \"bytes\": ").append(bytes);
      }
      return s.append("}").toString();
    }
  }
}
