package dolvek.varnesk2.cli;

import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.util.Locale;

/**
 * The layout and drawing of a contact sheet: a grid of {@code cols x rows} cells across a sheet
 * exactly {@code width} pixels wide, each cell a thumbnail scaled to keep the frame's shape and
 * a label strip under it. Cells are filled in reading order; cells beyond the frames a movie
 * has stay empty.
 *
 * <pre>
 *   gap | thumbnail | gap | thumbnail | gap (+ what the division leaves over)
 *       | #12 0:00.480    | #24 0:00.960
 * </pre>
 */
final class ContactSheet {
  static final int GAP = 4;
  private static final int BACKGROUND = 0x202020;
  private static final int LABEL_COLOUR = 0xF0F0F0;

  final int cols;
  final int rows;
  final int cellWidth;
  final int thumbHeight;
  final int labelHeight;
  final int scale;
  final BufferedImage sheet;

  /**
   * @throws UsageException when the sheet is too narrow for that many columns
   */
  ContactSheet(int width, int cols, int rows, int frameWidth, int frameHeight) throws UsageException {
    this.cols = cols;
    this.rows = rows;
    this.cellWidth = (width - GAP * (cols + 1)) / cols;
    if (cellWidth < 8) {
      throw new UsageException("a sheet " + width + " pixels wide has no room for " + cols + " columns");
    }
    this.thumbHeight = (int) Math.max(1, Math.round((double) cellWidth * frameHeight / frameWidth));
    this.scale = cellWidth >= 200 ? 2 : 1;
    this.labelHeight = LabelFont.GLYPH_HEIGHT * scale + 2 * GAP;
    long height = GAP + (long) rows * (thumbHeight + labelHeight + GAP);
    if (height > 32_768) {
      throw new UsageException("a sheet of " + rows + " rows of " + thumbHeight
          + "-pixel thumbnails would be " + height + " pixels high; ask for fewer rows or columns");
    }
    this.sheet = new BufferedImage(width, (int) height, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = sheet.createGraphics();
    try {
      g.setColor(new java.awt.Color(BACKGROUND));
      g.fillRect(0, 0, sheet.getWidth(), sheet.getHeight());
    } finally {
      g.dispose();
    }
  }

  int cells() {
    return cols * rows;
  }

  /**
   * The frame shown in cell {@code cell} of {@code used} when a movie has {@code frameCount}
   * frames: evenly spaced from the first frame to the last.
   */
  static long frameOf(int cell, int used, long frameCount) {
    if (used <= 1) {
      return 0;
    }
    return Math.round((double) cell * (frameCount - 1) / (used - 1));
  }

  /** Left and top pixel of cell {@code cell}'s thumbnail. */
  int x(int cell) {
    return GAP + (cell % cols) * (cellWidth + GAP);
  }

  int y(int cell) {
    return GAP + (cell / cols) * (thumbHeight + labelHeight + GAP);
  }

  /** Draws a frame, scaled, into a cell, labelled with its number and start time (100 ns). */
  void put(int cell, BufferedImage frame, long frameNumber, long start) {
    Graphics2D g = sheet.createGraphics();
    try {
      g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
      g.setRenderingHint(RenderingHints.KEY_RENDERING, RenderingHints.VALUE_RENDER_QUALITY);
      g.drawImage(frame, x(cell), y(cell), cellWidth, thumbHeight, null);
    } finally {
      g.dispose();
    }
    LabelFont.draw(sheet, label(frameNumber, start), x(cell), y(cell) + thumbHeight + GAP, scale,
        LABEL_COLOUR, x(cell) + cellWidth);
  }

  /** "#12 0:00.480": the frame number and its start time, minutes, seconds and milliseconds. */
  static String label(long frameNumber, long start) {
    long millis = start / 10_000;
    return String.format(Locale.ROOT, "#%d %d:%02d.%03d", frameNumber, millis / 60_000,
        millis / 1000 % 60, millis % 1000);
  }
}
