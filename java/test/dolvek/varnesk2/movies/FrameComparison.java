// Compares a frame a reader returned with ffmpeg's decode of the same frame. Lossless sources
// must match exactly; lossy ones within a small tolerance, since two YUV-to-RGB conversions of
// the same decoded picture may round and filter chroma differently.
package dolvek.varnesk2.movies;

public final class FrameComparison {
  /** Per channel, no pixel of a lossy source may differ by more than this. */
  public static final int LOSSY_MAX_DIFFERENCE = 48;
  /** Per channel, the mean difference over a lossy frame may not exceed this. */
  public static final double LOSSY_MEAN_DIFFERENCE = 2.0;

  private FrameComparison() {}

  /**
   * Null when actual matches expected under the recipe's rule, otherwise a description of the
   * first mismatch and the size of the difference.
   */
  public static String mismatch(MovieRecipe recipe, int[] expected, int[] actual) {
    if (expected.length > actual.length) return "frame has " + actual.length + " pixels, expected " + expected.length;
    long sum = 0;
    int max = 0;
    int worst = -1;
    for (int i = 0; i < expected.length; i++) {
      for (int shift = 0; shift < 32; shift += 8) {
        int d = Math.abs(((expected[i] >>> shift) & 0xFF) - ((actual[i] >>> shift) & 0xFF));
        sum += d;
        if (d > max) {
          max = d;
          worst = i;
        }
      }
    }
    double mean = (double) sum / (4.0 * expected.length);
    boolean ok = recipe.lossless ? max == 0 : max <= LOSSY_MAX_DIFFERENCE && mean <= LOSSY_MEAN_DIFFERENCE;
    if (ok) return null;
    int x = worst % recipe.width;
    int y = worst / recipe.width;
    return String.format("pixel (%d, %d) is %08x, ffmpeg has %08x; largest channel difference %d, mean %.2f",
        x, y, actual[worst], expected[worst], max, mean);
  }
}
