package dolvek.varnesk2.cli;

import dolvek.varnesk2.FrameRate;
import dolvek.varnesk2.MovieReader;
import java.awt.image.BufferedImage;
import java.nio.file.Path;
import java.util.Set;

/** {@code thumbs MOVIE OUT.png ...}: a contact sheet of evenly spaced frames (see {@link ContactSheet}). */
final class ThumbsCommand implements Command {
  @Override
  public String name() {
    return "thumbs";
  }

  @Override
  public String summary() {
    return "a contact sheet of evenly spaced frames, each labelled";
  }

  @Override
  public String help() {
    return """
        usage: varnesk2 thumbs MOVIE OUT.png [--cols N] [--rows M] [--width W]

        Writes a contact sheet of N x M evenly spaced frames of MOVIE, from the first to the
        last, each labelled with its frame number and start time, to OUT (.png, .jpg or .bmp).
          --cols N    columns, 4 by default
          --rows M    rows, 4 by default
          --width W   the sheet's width in pixels, 1280 by default; its height follows from
                      the frames' shape
        """;
  }

  @Override
  public Set<String> valued() {
    return Set.of("cols", "rows", "width");
  }

  @Override
  public int run(Arguments args, Console console) throws Exception {
    args.expect(2, "MOVIE OUT.png");
    Path in = args.path(0);
    Path out = args.path(1);
    String format = ImageFiles.format(out);
    int cols = args.integer("cols", 4, 1);
    int rows = args.integer("rows", 4, 1);
    int width = args.integer("width", 1280, 1);
    try (MovieReader movie = MovieReader.open(in, false)) {
      if (movie.frameCount() <= 0) {
        throw new CommandException(in + " has no frames");
      }
      ContactSheet sheet = new ContactSheet(width, cols, rows, movie.width(), movie.height());
      FrameRate rate = movie.frameRate();
      int used = (int) Math.min(sheet.cells(), movie.frameCount());
      BufferedImage frame = new BufferedImage(movie.width(), movie.height(), BufferedImage.TYPE_INT_ARGB);
      try (Progress progress = console.progress("thumbs", used)) {
        for (int cell = 0; cell < used; cell++) {
          long n = ContactSheet.frameOf(cell, used, movie.frameCount());
          movie.grab((int) n, frame);
          sheet.put(cell, frame, n, rate.startOf(n));
          progress.step();
        }
      }
      ImageFiles.write(sheet.sheet, out, format);
      console.out().println("wrote " + out + ": " + used + " frames of " + in + " in " + cols
          + " x " + rows + ", " + sheet.sheet.getWidth() + "x" + sheet.sheet.getHeight() + " pixels");
    }
    return 0;
  }
}
