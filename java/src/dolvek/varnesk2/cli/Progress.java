package dolvek.varnesk2.cli;

import java.io.PrintStream;
import java.util.Locale;

/**
 * A one-line progress bar with the rate and the time left, redrawn in place with a carriage
 * return at most ten times a second, and ended with a newline. Without a stream it draws
 * nothing, so commands call it the same way on a terminal and off one. Used by one thread.
 */
final class Progress implements AutoCloseable {
  private static final int BAR_WIDTH = 30;
  private static final long REDRAW_NANOS = 100_000_000;

  private final PrintStream out;  // null: draw nothing
  private final String what;
  private final long total;
  private final long start = System.nanoTime();
  private long lastDraw;
  private long done;
  private boolean drawn;

  Progress(PrintStream out, String what, long total) {
    this.out = out;
    this.what = what;
    this.total = Math.max(total, 1);
  }

  /** Counts one more step done. */
  void step() {
    done++;
    long now = System.nanoTime();
    if (out != null && (now - lastDraw >= REDRAW_NANOS || done == total)) {
      lastDraw = now;
      draw(now);
    }
  }

  /** Ends the line the bar was drawn on, if any. */
  @Override
  public void close() {
    if (out != null && drawn) {
      out.println();
      out.flush();
    }
  }

  private void draw(long now) {
    double seconds = Math.max((now - start) / 1e9, 1e-9);
    double rate = done / seconds;
    int filled = (int) (BAR_WIDTH * Math.min(done, total) / total);
    String bar = "#".repeat(filled) + ".".repeat(BAR_WIDTH - filled);
    String left = rate > 0 ? clock((total - Math.min(done, total)) / rate) : "?";
    out.printf(Locale.ROOT, "\r%s [%s] %3d%% %d/%d  %.1f frames/s  %s left ", what, bar,
        100 * Math.min(done, total) / total, done, total, rate, left);
    out.flush();
    drawn = true;
  }

  /** Seconds as m:ss, or h:mm:ss from an hour up. */
  static String clock(double seconds) {
    long s = Math.round(seconds);
    return s >= 3600
        ? String.format(Locale.ROOT, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60)
        : String.format(Locale.ROOT, "%d:%02d", s / 60, s % 60);
  }
}
