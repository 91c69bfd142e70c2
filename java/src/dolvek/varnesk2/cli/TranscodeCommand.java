package dolvek.varnesk2.cli;

import dolvek.varnesk2.FrameRate;
import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.MovieWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;
import java.util.Set;

/**
 * {@code transcode IN OUT.avi ...}: every frame of a range read with the reader, in order, and
 * written with the writer at the input's size and frame rate.
 */
final class TranscodeCommand implements Command {
  @Override
  public String name() {
    return "transcode";
  }

  @Override
  public String summary() {
    return "a movie, or a range of its frames, rewritten as an AVI file";
  }

  @Override
  public String help() {
    return """
        usage: varnesk2 transcode IN OUT.avi [--codec NAME] [--alpha] [--from F --to T]

        Reads frames F to T of IN (any movie the reader opens) and writes them to OUT.avi at
        IN's frame size and frame rate.
        """ + CodecOption.HELP + """
          --alpha       keep IN's alpha channel (uncompressed or lossless compressors)
          --from F      first frame, counted from 0; 0 by default
          --to T        last frame, included; the movie's last by default
        """;
  }

  @Override
  public Set<String> valued() {
    return Set.of("codec", "from", "to");
  }

  @Override
  public Set<String> flags() {
    return Set.of("alpha");
  }

  @Override
  public int run(Arguments args, Console console) throws Exception {
    args.expect(2, "IN OUT.avi");
    Path in = args.path(0);
    Path out = args.path(1);
    String codec = CodecOption.of(args);
    boolean alpha = args.flag("alpha");
    int from = args.integer("from", 0, 0);
    try (MovieReader reader = MovieReader.open(in, alpha)) {
      long count = reader.frameCount();
      if (count <= 0) {
        throw new CommandException(in + " has no frames");
      }
      int last = (int) Math.min(count - 1, Integer.MAX_VALUE);
      int to = args.integer("to", last, 0);
      if (from > to || to > last) {
        throw new UsageException("--from " + from + " --to " + to + " is not a range of frames of "
            + in + ", which has frames 0 to " + last);
      }
      FrameRate rate = reader.frameRate();
      int[] pixels = new int[Math.multiplyExact(reader.width(), reader.height())];
      try (MovieWriter writer = MovieWriter.builder(out).size(reader.width(), reader.height())
              .frameDuration(rate.frameDuration()).alpha(alpha).compressor(codec).open();
          Progress progress = console.progress("transcode", to - from + 1L)) {
        for (int n = from; n <= to; n++) {
          reader.grab(n, pixels);
          writer.write(pixels);
          progress.step();
        }
      }
      console.out().printf(Locale.ROOT, "wrote %s: frames %d to %d of %s, %dx%d at %.3f frames/s,"
          + " %s%s, %d bytes%n", out, from, to, in, reader.width(), reader.height(),
          rate.framesPerSecond(), CodecOption.describe(codec), alpha ? " with alpha" : "",
          Files.size(out));
    }
    return 0;
  }
}
