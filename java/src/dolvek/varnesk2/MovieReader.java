package dolvek.varnesk2;

import dolvek.varnesk2.core.HResult;
import dolvek.varnesk2.core.HResultException;
import dolvek.varnesk2.core.NativeLibrary;
import dolvek.varnesk2.filters.DSSampleGrabber;
import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.util.Objects;

/**
 * Reads single frames of a movie file, by frame number, as ARGB pixels (0xAARRGGBB, top row
 * first, {@code width() * height()} of them).
 *
 * <pre>{@code
 * try (MovieReader movie = MovieReader.open("clip.mp4", false)) {
 *   int[] pixels = movie.grab(0);
 * }
 * }</pre>
 *
 * <p>Frames count from 0 in presentation order, up to {@code frameCount() - 1}, and can be read
 * in any order; reading them in order is the fast path. Failures of the native side come as
 * {@link HResultException} with the status code and its name.
 *
 * <p>Calls on one reader are serialised: a grab from one thread waits for a grab or a close from
 * another, since the native side must never see two at once (a close in the middle of a grab
 * would free the frame the grab is copying). {@link #close()} frees the native graph at once;
 * it is idempotent, and any other call after it throws {@link IllegalStateException} without
 * reaching the native side. A reader that becomes unreachable without being closed is closed
 * by a cleaner thread, so a forgotten reader does not keep its decoding threads, its file and
 * its frame buffers for the rest of the program; close readers anyway, since a collection may
 * come late.
 */
public final class MovieReader implements AutoCloseable {
  private static final Cleaner CLEANER = Cleaner.create();

  private DSSampleGrabber grabber;  // null once closed
  private final Cleaner.Cleanable release;
  private final String path;
  private final int width;
  private final int height;
  private final long frameCount;
  private final long duration;

  private MovieReader(DSSampleGrabber grabber, String path) {
    this.grabber = grabber;
    this.release = CLEANER.register(this, new Release(grabber));
    this.path = path;
    this.width = grabber.width();
    this.height = Math.abs(grabber.height());
    this.frameCount = grabber.frameCount();
    this.duration = grabber.duration();
  }

  /**
   * Opens the movie at {@code path}.
   *
   * @param keepAlpha true keeps the alpha channel of movies that have one; false makes every
   *     pixel opaque (alpha 0xFF)
   * @throws HResultException when the file is missing, cannot be read, has no video, or its
   *     video cannot be decoded; the code says which
   * @throws UnsatisfiedLinkError when the native library could not be loaded
   */
  public static MovieReader open(String path, boolean keepAlpha) throws HResultException {
    Objects.requireNonNull(path, "path");
    NativeLibrary.check();
    DSSampleGrabber grabber = new DSSampleGrabber();
    int status = grabber.nativeInit(path, keepAlpha);
    if (status != HResult.S_OK) {
      // A failed or unfinished build leaves native objects in the fields; free them now.
      grabber.nativeRelease();
      throw new HResultException(status, "open " + path);
    }
    return new MovieReader(grabber, path);
  }

  /** Frame width in pixels. */
  public int width() {
    ensureOpen();
    return width;
  }

  /** Frame height in pixels. */
  public int height() {
    ensureOpen();
    return height;
  }

  /** Number of frames; valid frame numbers are 0 to {@code frameCount() - 1}. */
  public long frameCount() {
    ensureOpen();
    return frameCount;
  }

  /** Length of the movie in 100-nanosecond units. */
  public long duration() {
    ensureOpen();
    return duration;
  }

  /**
   * Writes frame {@code frame} into {@code pixels}: pixel x of row y (from the top) goes to
   * {@code pixels[y * width() + x]}. On failure the array keeps its contents.
   *
   * @throws IllegalArgumentException when the array holds fewer than {@code width() * height()}
   *     elements
   * @throws HResultException when the frame cannot be read (a number outside the movie, a
   *     damaged file)
   */
  public synchronized void grab(int frame, int[] pixels) throws HResultException {
    ensureOpen();
    Objects.requireNonNull(pixels, "pixels");
    if (pixels.length < (long) width * height) {
      throw new IllegalArgumentException("pixels holds " + pixels.length + " elements; a frame needs "
          + (long) width * height);
    }
    try {
      HResult.check(grabber.nativeGrabPixels(frame, pixels), "grab frame " + frame + " of " + path);
    } finally {
      // The reader stays reachable until the native grab has returned, so the cleaner cannot
      // release the graph under it.
      Reference.reachabilityFence(this);
    }
  }

  /** Frame {@code frame} in a new array; see {@link #grab(int, int[])}. */
  public int[] grab(int frame) throws HResultException {
    ensureOpen();
    int[] pixels = new int[Math.multiplyExact(width, height)];
    grab(frame, pixels);
    return pixels;
  }

  /** Frees the native graph. Further calls do nothing. */
  @Override
  public synchronized void close() {
    if (grabber != null) {
      release.clean();
      grabber = null;
    }
  }

  /**
   * The release of the native graph, run once: by {@link #close()}, or by the cleaner's thread
   * once the reader is unreachable, when no grab can be running. It holds the native object,
   * never the reader.
   */
  private static final class Release implements Runnable {
    private final DSSampleGrabber grabber;

    Release(DSSampleGrabber grabber) {
      this.grabber = grabber;
    }

    @Override
    public void run() {
      grabber.nativeRelease();
    }
  }

  private synchronized void ensureOpen() {
    if (grabber == null) {
      throw new IllegalStateException("the movie reader of " + path + " is closed");
    }
  }
}
