// The picture of a generated test movie: each frame shows its own number as sixteen large
// cells (one bit each) in its top half, over a moving, lightly textured picture in its bottom
// half, so the number survives lossy codecs and a frame read upside down or out of order is
// told apart. Frames too small for cells encode the number in their colours instead.
package dolvek.varnesk2.movies;

public final class FramePattern {
  public static final int BITS = 16;
  private static final int COLUMNS = 8;
  private static final int ROWS = 2;
  // Bit colours, far apart in luma and in chroma.
  private static final int ONE = 0xF0C828;
  private static final int ZERO = 0x142878;

  private final int width;
  private final int height;
  private final boolean alpha;
  private final int noise;

  /**
   * @param alpha whether the picture carries a varying alpha channel (otherwise 0xFF)
   * @param noise amplitude of the per-pixel texture, 0 for flat areas; raises the bit rate of
   *     the bottom half so decoding costs what real footage costs
   */
  public FramePattern(int width, int height, boolean alpha, int noise) {
    this.width = width;
    this.height = height;
    this.alpha = alpha;
    this.noise = noise;
  }

  /** Whether the frame is large enough to carry its number in cells. */
  public boolean hasCells() {
    return width >= 2 * COLUMNS && height >= 4 * ROWS;
  }

  /** Frame n as ARGB ints, top row first. */
  public int[] argb(int n) {
    int[] pixels = new int[width * height];
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        pixels[y * width + x] = pixel(n, x, y);
      }
    }
    return pixels;
  }

  /** Frame n as BGRA bytes, top row first: the raw video the encoder is fed. */
  public byte[] bgra(int n) {
    byte[] bytes = new byte[width * height * 4];
    int i = 0;
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        int p = pixel(n, x, y);
        bytes[i++] = (byte) p;
        bytes[i++] = (byte) (p >>> 8);
        bytes[i++] = (byte) (p >>> 16);
        bytes[i++] = (byte) (p >>> 24);
      }
    }
    return bytes;
  }

  private int pixel(int n, int x, int y) {
    int a = alpha ? alphaAt(x, y) : 0xFF;
    if (!hasCells()) {
      int r = (n * 37 + x * 11) & 0xFF;
      int g = (n * 59 + y * 13) & 0xFF;
      int b = (n * 83 + 40) & 0xFF;
      return a << 24 | r << 16 | g << 8 | b;
    }
    int cellRow = y / cellHeight();
    int cellColumn = Math.min(x / cellWidth(), COLUMNS - 1);
    if (cellRow < ROWS) {
      int bit = cellRow * COLUMNS + cellColumn;
      return a << 24 | (((n >> bit) & 1) != 0 ? ONE : ZERO);
    }
    int t = noise == 0 ? 0 : Math.floorMod(hash(x, y, n), 2 * noise + 1) - noise;
    int r = clamp(((x + 2 * n) * 255 / width) % 256 + t);
    int g = clamp(((y + n) * 200 / height) % 256 + 30 + t);
    int b = clamp(128 + wave(x + y + 3 * n) + t);
    return a << 24 | r << 16 | g << 8 | b;
  }

  // Opaque cells, a left-to-right ramp from transparent to opaque below them, with a few fully
  // transparent and half-transparent stripes so both ends are exercised.
  private int alphaAt(int x, int y) {
    if (hasCells() && y / cellHeight() < ROWS) return 0xFF;
    if ((y / 4) % 5 == 0) return 0x00;
    if ((y / 4) % 5 == 1) return 0x80;
    return width == 1 ? 0x40 : x * 255 / (width - 1);
  }

  // 90 sin(k / 9), tabulated: the pattern of a large movie asks for it at every pixel.
  private int[] waves = new int[0];

  private int wave(int k) {
    if (k >= waves.length) {
      int[] grown = new int[Math.max(k + 1, 2 * waves.length)];
      for (int i = 0; i < grown.length; i++) grown[i] = (int) (90 * Math.sin(i / 9.0));
      waves = grown;
    }
    return waves[k];
  }

  private int cellWidth() {
    return width / COLUMNS;
  }

  private int cellHeight() {
    return height / (2 * ROWS);
  }

  /**
   * The number a decoded frame shows, read from the centres of its cells, or -1 for a frame
   * too small to carry cells.
   */
  public int frameNumber(int[] argb) {
    return frameNumber((x, y) -> argb[y * width + x]);
  }

  /** Reads pixel (x, y) of a decoded frame as ARGB. */
  public interface Pixels {
    int argb(int x, int y);
  }

  /** As frameNumber(int[]), for a frame held in any form. */
  public int frameNumber(Pixels pixels) {
    if (!hasCells()) return -1;
    int n = 0;
    for (int bit = 0; bit < BITS; bit++) {
      int cx = (bit % COLUMNS) * cellWidth() + cellWidth() / 2;
      int cy = (bit / COLUMNS) * cellHeight() + cellHeight() / 2;
      int p = pixels.argb(cx, cy);
      int luma = (299 * ((p >> 16) & 0xFF) + 587 * ((p >> 8) & 0xFF) + 114 * (p & 0xFF)) / 1000;
      if (luma > 118) n |= 1 << bit;
    }
    return n;
  }

  private static int hash(int x, int y, int n) {
    int h = x * 0x27D4EB2D ^ y * 0x165667B1 ^ n * 0x1B873593;
    h ^= h >>> 15;
    h *= 0x85EBCA6B;
    return h ^ (h >>> 13);
  }

  private static int clamp(int v) {
    return v < 0 ? 0 : Math.min(v, 255);
  }
}
