package dolvek.varnesk2.cli;

import dolvek.varnesk2.MovieReader;
import java.nio.file.Path;
import java.util.Set;

/** {@code grab MOVIE FRAME OUT.png}: one frame as a picture. */
final class GrabCommand implements Command {
  @Override
  public String name() {
    return "grab";
  }

  @Override
  public String summary() {
    return "one frame of a movie as a picture";
  }

  @Override
  public String help() {
    return """
        usage: varnesk2 grab MOVIE FRAME OUT.png [--alpha]

        Writes frame FRAME (counted from 0) of MOVIE to OUT (.png, .jpg or .bmp).
          --alpha   keep the movie's alpha channel (PNG only); otherwise the picture is opaque
        """;
  }

  @Override
  public Set<String> flags() {
    return Set.of("alpha");
  }

  @Override
  public int run(Arguments args, Console console) throws Exception {
    args.expect(3, "MOVIE FRAME OUT.png");
    int frame = args.integer(1, "FRAME", 0);
    Path out = args.path(2);
    String format = ImageFiles.format(out);
    try (MovieReader movie = MovieReader.open(args.path(0), args.flag("alpha"))) {
      if (frame >= movie.frameCount()) {
        throw new CommandException(args.path(0) + " has " + movie.frameCount()
            + " frames, numbered from 0; there is no frame " + frame);
      }
      ImageFiles.write(movie.grabImage(frame), out, format);
      console.out().println("wrote frame " + frame + " of " + args.path(0) + " to " + out);
    }
    return 0;
  }
}
