package dolvek.varnesk2.cli;

import dolvek.varnesk2.MovieWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;
import java.util.Set;

/** {@code write OUT.avi ...}: a generated animation (see {@link Animation}) written with the writer. */
final class WriteCommand implements Command {
  @Override
  public String name() {
    return "write";
  }

  @Override
  public String summary() {
    return "a generated animation written to an AVI file";
  }

  @Override
  public String help() {
    return """
        usage: varnesk2 write OUT.avi [--codec NAME] [--size WxH] [--frames N] [--fps R] [--alpha]

        Writes a generated animation (a drifting gradient and a square crossing it) to OUT.avi.
        """ + CodecOption.HELP + """
          --size WxH    frame size, 320x240 by default
          --frames N    number of frames, 100 by default
          --fps R       frames per second, 25 by default (29.97 and such are fine)
          --alpha       keep the animation's alpha ramp (uncompressed or lossless compressors)
        """;
  }

  @Override
  public Set<String> valued() {
    return Set.of("codec", "size", "frames", "fps");
  }

  @Override
  public Set<String> flags() {
    return Set.of("alpha");
  }

  @Override
  public int run(Arguments args, Console console) throws Exception {
    args.expect(1, "OUT.avi");
    Path out = args.path(0);
    String codec = CodecOption.of(args);
    int[] size = args.size("size", new int[] {320, 240});
    int frames = args.integer("frames", 100, 1);
    double fps = args.positiveNumber("fps", 25);
    boolean alpha = args.flag("alpha");
    Animation animation = new Animation(size[0], size[1], frames);
    try (MovieWriter movie = MovieWriter.builder(out).size(size[0], size[1]).framesPerSecond(fps)
            .alpha(alpha).compressor(codec).open();
        Progress progress = console.progress("write", frames)) {
      // Allocated once the writer has accepted the size, which bounds it.
      int[] pixels = new int[size[0] * size[1]];
      for (int n = 0; n < frames; n++) {
        animation.draw(n, pixels);
        movie.write(pixels);
        progress.step();
      }
    }
    console.out().printf(Locale.ROOT, "wrote %s: %d frames of %dx%d at %s frames/s, %s%s, %d bytes%n",
        out, frames, size[0], size[1], number(fps), CodecOption.describe(codec),
        alpha ? " with alpha" : "", Files.size(out));
    return 0;
  }

  static String number(double value) {
    return value == Math.rint(value) ? String.valueOf((long) value) : String.valueOf(value);
  }
}
