package dolvek.varnesk2;

import dolvek.varnesk2.core.HResult;
import dolvek.varnesk2.core.HResultException;
import dolvek.varnesk2.core.NativeLibrary;
import dolvek.varnesk2.filters.DSSampleGrabber;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferInt;
import java.awt.image.SinglePixelPackedSampleModel;
import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Objects;

/**
 * Reads single frames of a movie file, by frame number, as ARGB pixels (0xAARRGGBB, top row
 * first, {@code width() * height()} of them).
 *
 * <pre>{@code
 * try (MovieReader movie = MovieReader.open(Path.of("clip.mp4"), false)) {
 *   int[] pixels = movie.grab(0);
 *   BufferedImage last = movie.grabImage((int) movie.frameCount() - 1);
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
    // The release runs once: by close(), or by the cleaner's thread once the reader is
    // unreachable, when no grab can be running. It holds the native object, never the reader.
    this.release = CLEANER.register(this, grabber::nativeRelease);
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
      throw new HResultException(status, "open", path);
    }
    return new MovieReader(grabber, path);
  }

  /**
   * Opens the movie at {@code path}; see {@link #open(String, boolean)}.
   *
   * @throws HResultException when the file is missing, cannot be read, has no video, or its
   *     video cannot be decoded; the code says which
   * @throws UnsatisfiedLinkError when the native library could not be loaded
   */
  public static MovieReader open(Path path, boolean keepAlpha) throws HResultException {
    Objects.requireNonNull(path, "path");
    return open(path.toString(), keepAlpha);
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

  /** Length of the movie; {@link #duration()} as a {@link Duration}. */
  public Duration length() {
    ensureOpen();
    return Duration.ofSeconds(duration / 10_000_000, duration % 10_000_000 * 100);
  }

  /**
   * The frame rate: the movie's length divided by its frame count, the duration rounded to the
   * nearest 100 ns. Exact for movies whose frames all last the same (every file the writer
   * makes); the mean rate otherwise.
   *
   * @throws IllegalStateException when the movie has no frames or no length to take a rate from
   */
  public FrameRate frameRate() {
    ensureOpen();
    if (frameCount <= 0 || duration <= 0) {
      throw new IllegalStateException(path + " has " + frameCount + " frames in " + duration
          + " x 100 ns: no frame rate");
    }
    long frameDuration = Math.max(1, (duration + frameCount / 2) / frameCount);
    return FrameRate.ofFrameDuration(frameDuration);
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
      int status = grabber.nativeGrabPixels(frame, pixels);
      if (HResult.failed(status)) {
        throw new HResultException(status, "grab frame " + frame + " of", path);
      }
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

  /**
   * Frame {@code frame} in a new {@code TYPE_INT_ARGB} image of {@code width() x height()}: the
   * frame is grabbed straight into the image's own pixel array, with no second copy.
   *
   * @throws HResultException when the frame cannot be read; see {@link #grab(int, int[])}
   */
  public BufferedImage grabImage(int frame) throws HResultException {
    ensureOpen();
    BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_ARGB);
    grab(frame, image);
    return image;
  }

  /**
   * Writes frame {@code frame} into {@code into}, straight into its pixel array, so one image
   * can be reused frame after frame. On failure the image keeps its contents.
   *
   * @throws IllegalArgumentException when the image is not a {@code TYPE_INT_ARGB} image of
   *     {@code width() x height()} whose pixels fill its array row after row (a sub-image of a
   *     larger one does not)
   * @throws HResultException when the frame cannot be read; see {@link #grab(int, int[])}
   */
  public void grab(int frame, BufferedImage into) throws HResultException {
    ensureOpen();
    Objects.requireNonNull(into, "into");
    if (into.getType() != BufferedImage.TYPE_INT_ARGB || into.getWidth() != width
        || into.getHeight() != height) {
      throw new IllegalArgumentException("the image must be TYPE_INT_ARGB of " + width + "x"
          + height + ", not type " + into.getType() + " of " + into.getWidth() + "x"
          + into.getHeight());
    }
    int[] pixels = packedPixels(into);
    if (pixels == null) {
      throw new IllegalArgumentException("the image's pixels do not fill its array row after row"
          + " (a sub-image?)");
    }
    grab(frame, pixels);
  }

  /**
   * The array behind an integer-packed image when pixel x of row y is element
   * {@code y * width + x} of it, as a frame lies; null for any other layout. Taking the array
   * stops Java 2D from caching the image in video memory, which a frame changing on every grab
   * would defeat anyway.
   */
  static int[] packedPixels(BufferedImage image) {
    if (!(image.getRaster().getDataBuffer() instanceof DataBufferInt)
        || !(image.getSampleModel() instanceof SinglePixelPackedSampleModel)) {
      return null;
    }
    DataBufferInt buffer = (DataBufferInt) image.getRaster().getDataBuffer();
    SinglePixelPackedSampleModel model = (SinglePixelPackedSampleModel) image.getSampleModel();
    boolean packed = buffer.getNumBanks() == 1 && buffer.getOffset() == 0
        && model.getScanlineStride() == image.getWidth()
        && image.getRaster().getSampleModelTranslateX() == 0
        && image.getRaster().getSampleModelTranslateY() == 0
        && buffer.getData().length == image.getWidth() * image.getHeight();
    return packed ? buffer.getData() : null;
  }

  /** Frees the native graph. Further calls do nothing. */
  @Override
  public synchronized void close() {
    if (grabber != null) {
      release.clean();
      grabber = null;
    }
  }

  private synchronized void ensureOpen() {
    if (grabber == null) {
      throw new IllegalStateException("the movie reader of " + path + " is closed");
    }
  }
}
