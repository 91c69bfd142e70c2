package dolvek.varnesk2.cli;

import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;
import javax.imageio.ImageIO;

/**
 * Writes pictures in the format their file name says: PNG (alpha kept), or JPEG and BMP, which
 * hold no alpha and get the colours alone.
 */
final class ImageFiles {
  private ImageFiles() {}

  /** The format name of a file name's extension, or a usage error for one not written. */
  static String format(Path file) throws UsageException {
    String name = file.getFileName() == null ? "" : file.getFileName().toString().toLowerCase(Locale.ROOT);
    if (name.endsWith(".png")) {
      return "png";
    }
    if (name.endsWith(".jpg") || name.endsWith(".jpeg")) {
      return "jpeg";
    }
    if (name.endsWith(".bmp")) {
      return "bmp";
    }
    throw new UsageException(file + " should end in .png, .jpg or .bmp");
  }

  /**
   * @throws CommandException when the file's directory does not exist
   * @throws IOException when the picture cannot be written
   */
  static void write(BufferedImage image, Path file, String format) throws IOException, CommandException {
    BufferedImage written = image;
    if (!format.equals("png") && image.getColorModel().hasAlpha()) {
      written = new BufferedImage(image.getWidth(), image.getHeight(), BufferedImage.TYPE_INT_RGB);
      Graphics2D g = written.createGraphics();
      try {
        g.drawImage(image, 0, 0, null);
      } finally {
        g.dispose();
      }
    }
    Path parent = file.toAbsolutePath().getParent();
    if (parent != null && !Files.isDirectory(parent)) {
      throw new CommandException("write " + file + " failed: there is no directory " + parent);
    }
    if (!ImageIO.write(written, format, file.toFile())) {
      throw new IOException("write " + file + " failed: no " + format + " writer");
    }
  }
}
