package dolvek.varnesk2.cli;

import java.awt.image.BufferedImage;
import java.util.Map;

/**
 * A 5x7 pixel font of the characters a contact sheet's labels use (digits, '#', ':', '.' and
 * space), drawn straight into an image at a whole-number scale. The sheet does not depend on
 * the fonts a machine happens to have installed, and draws the same everywhere.
 */
final class LabelFont {
  static final int GLYPH_WIDTH = 5;
  static final int GLYPH_HEIGHT = 7;
  /** Columns from one character's left edge to the next one's. */
  static final int ADVANCE = GLYPH_WIDTH + 1;

  private static final Map<Character, String[]> GLYPHS = Map.ofEntries(
      Map.entry('0', new String[] {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}),
      Map.entry('1', new String[] {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}),
      Map.entry('2', new String[] {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}),
      Map.entry('3', new String[] {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}),
      Map.entry('4', new String[] {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}),
      Map.entry('5', new String[] {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}),
      Map.entry('6', new String[] {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}),
      Map.entry('7', new String[] {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}),
      Map.entry('8', new String[] {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}),
      Map.entry('9', new String[] {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}),
      Map.entry('#', new String[] {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}),
      Map.entry(':', new String[] {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}),
      Map.entry('.', new String[] {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}),
      Map.entry(' ', new String[] {".....", ".....", ".....", ".....", ".....", ".....", "....."}));

  private LabelFont() {}

  /** The width in pixels of {@code text} at {@code scale}, without the last character's gap. */
  static int width(String text, int scale) {
    return text.isEmpty() ? 0 : (text.length() * ADVANCE - 1) * scale;
  }

  /**
   * Draws {@code text} with its top-left corner at (x, y), in {@code rgb}, clipped to the image
   * and to {@code maxX}. Characters the font lacks are drawn as spaces.
   */
  static void draw(BufferedImage image, String text, int x, int y, int scale, int rgb, int maxX) {
    int right = Math.min(maxX, image.getWidth());
    for (int i = 0; i < text.length(); i++) {
      String[] rows = GLYPHS.getOrDefault(text.charAt(i), GLYPHS.get(' '));
      int left = x + i * ADVANCE * scale;
      for (int row = 0; row < GLYPH_HEIGHT; row++) {
        for (int col = 0; col < GLYPH_WIDTH; col++) {
          if (rows[row].charAt(col) == '#') {
            fill(image, left + col * scale, y + row * scale, scale, rgb, right);
          }
        }
      }
    }
  }

  private static void fill(BufferedImage image, int x, int y, int scale, int rgb, int right) {
    for (int dy = 0; dy < scale; dy++) {
      for (int dx = 0; dx < scale; dx++) {
        int px = x + dx;
        int py = y + dy;
        if (px >= 0 && px < right && py >= 0 && py < image.getHeight()) {
          image.setRGB(px, py, rgb);
        }
      }
    }
  }
}
