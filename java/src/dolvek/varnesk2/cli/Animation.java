package dolvek.varnesk2.cli;

/**
 * The generated animation that write stores: a diagonal gradient that drifts, a bright square
 * that crosses the picture from left to right over the whole movie, and alpha that ramps from
 * transparent on the left to opaque on the right below an opaque band at the top. Every frame
 * differs from the next, so a dropped or repeated frame shows.
 */
final class Animation {
  private final int width;
  private final int height;
  private final int frames;

  Animation(int width, int height, int frames) {
    this.width = width;
    this.height = height;
    this.frames = frames;
  }

  /** Frame n into {@code pixels} (width * height ARGB values, top row first). */
  void draw(int n, int[] pixels) {
    int side = Math.max(1, Math.min(width, height) / 5);
    int squareX = frames > 1 ? (int) ((long) n * (width - side) / (frames - 1)) : 0;
    int squareY = (height - side) / 2;
    for (int y = 0; y < height; y++) {
      int row = y * width;
      for (int x = 0; x < width; x++) {
        int r = (x + 3 * n) & 0xFF;
        int g = (y + 2 * n) & 0xFF;
        int b = (x + y) / 3 & 0xFF;
        if (x >= squareX && x < squareX + side && y >= squareY && y < squareY + side) {
          r = 0xFF;
          g = 0xF0;
          b = 0x40;
        }
        int a = y < height / 4 || width == 1 ? 0xFF : (int) ((long) x * 255 / (width - 1));
        pixels[row + x] = a << 24 | r << 16 | g << 8 | b;
      }
    }
  }
}
