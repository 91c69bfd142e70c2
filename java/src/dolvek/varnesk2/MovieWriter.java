package dolvek.varnesk2;

import dolvek.varnesk2.core.DSMovieOutputGraph;
import dolvek.varnesk2.core.HResult;
import dolvek.varnesk2.core.HResultException;
import dolvek.varnesk2.core.NativeLibrary;
import java.awt.AlphaComposite;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * Writes an AVI file frame by frame from ARGB pixels (0xAARRGGBB, top row first,
 * {@code width() * height()} of them per frame), uncompressed or through one of the installed
 * video compressors, chosen by its friendly name.
 *
 * <pre>{@code
 * try (MovieWriter movie = MovieWriter.open("clip.avi", 640, 480,
 *     MovieWriter.frameDuration(25), false, "H.264")) {
 *   movie.write(pixels);
 * }
 * try (MovieWriter movie = MovieWriter.builder(Path.of("clip.avi")).size(640, 480)
 *     .framesPerSecond(29.97).compressor("FFV1").alpha(true).open()) {
 *   movie.write(image);  // any BufferedImage of 640x480
 * }
 * }</pre>
 *
 * <p>Frame n is shown from n to n + 1 frame durations. {@link #write(int[])} returns once the
 * frame has been copied; compression and writing go on while the caller prepares the next
 * one. {@link #close()} finishes the file: every frame a write accepted is in it.
 *
 * <p>Failures of the native side come as {@link HResultException} with the status code and its
 * name. Writing stops at the first one (a full disk, say): the write that learns of it throws,
 * and so do every later write and the first close, which still releases the native graph.
 * Since a frame is handed over before it is written, the failure may be learnt one write (or
 * the close) after the frame that met it.
 *
 * <p>Calls on one writer are serialised: the native side must never see two at once. Arguments
 * are checked before any native call ({@link IllegalArgumentException}); any call but
 * {@link #close()} on a closed writer throws {@link IllegalStateException}. A writer that
 * becomes unreachable without being closed is released by a cleaner thread, which also
 * finishes its file; close writers anyway, since a collection may come late and cannot report
 * a failure.
 */
public final class MovieWriter implements AutoCloseable {
  private static final Cleaner CLEANER = Cleaner.create();

  private DSMovieOutputGraph graph;  // null once closed
  private final Cleaner.Cleanable release;
  private final String path;
  private final int width;
  private final int height;
  private final long frameDuration;
  private final boolean alpha;
  private final String compressorName;
  private long framesWritten;
  private int failure = HResult.S_OK;  // the first failure the native side answered
  // TYPE_INT_ARGB, made by the first image that needs converting; used under the writer's lock.
  private BufferedImage scratch;

  private MovieWriter(DSMovieOutputGraph graph, String path, int width, int height,
      long frameDuration, boolean alpha, String compressorName) {
    this.graph = graph;
    // The release runs once: by close(), or by the cleaner's thread once the writer is
    // unreachable, when no write can be running. Release ends the stream and stops the graph,
    // which finishes the file. It holds the native object, never the writer.
    this.release = CLEANER.register(this, graph::release);
    this.path = path;
    this.width = width;
    this.height = height;
    this.frameDuration = frameDuration;
    this.alpha = alpha;
    this.compressorName = compressorName;
  }

  /**
   * Creates (or replaces) the AVI file at {@code path} and gets ready for its first frame.
   *
   * @param frameDuration how long each frame is shown, in 100-nanosecond units (see
   *     {@link #frameDuration(double)})
   * @param alpha true keeps each pixel's alpha in the file (32-bit frames with alpha, or a
   *     compressor that keeps it); false makes every pixel opaque
   * @param compressorName the friendly name of a video compressor, exactly as
   *     {@link #compressorNames()} lists it; null, or a name not listed, writes uncompressed
   *     frames
   * @throws IllegalArgumentException when the path is null, a size is not positive, a frame
   *     would hold more than {@code Integer.MAX_VALUE} bytes, or the duration is not positive
   * @throws HResultException when the file cannot be created (a missing directory, no
   *     permission) or the graph cannot be built; the code says which
   * @throws UnsatisfiedLinkError when the native library could not be loaded
   */
  public static MovieWriter open(String path, int width, int height, long frameDuration,
      boolean alpha, String compressorName) throws HResultException {
    if (path == null) {
      throw new IllegalArgumentException("path is null");
    }
    if (width <= 0 || height <= 0) {
      throw new IllegalArgumentException("frame size " + width + "x" + height + " is not positive");
    }
    if (4L * width * height > Integer.MAX_VALUE) {
      throw new IllegalArgumentException("a frame of " + width + "x" + height
          + " pixels has more bytes than a frame may have");
    }
    if (frameDuration <= 0) {
      throw new IllegalArgumentException("frame duration " + frameDuration + " is not positive");
    }
    NativeLibrary.check();
    DSMovieOutputGraph graph = new DSMovieOutputGraph();
    // A success code other than S_OK (a graph still on its way to running) is success too.
    int status = graph.init(path, width, height, frameDuration, alpha, compressorName);
    if (HResult.failed(status)) {
      // A failed build leaves native objects in the fields; free them now.
      graph.release();
      throw new HResultException(status, "open", path);
    }
    return new MovieWriter(graph, path, width, height, frameDuration, alpha, compressorName);
  }

  /**
   * Creates (or replaces) the AVI file at {@code path}; see
   * {@link #open(String, int, int, long, boolean, String)}.
   */
  public static MovieWriter open(Path path, int width, int height, long frameDuration,
      boolean alpha, String compressorName) throws HResultException {
    if (path == null) {
      throw new IllegalArgumentException("path is null");
    }
    return open(path.toString(), width, height, frameDuration, alpha, compressorName);
  }

  /**
   * A builder for a writer of the file at {@code path}: give it the frame size, and the rate,
   * alpha and compressor where the defaults (25 frames per second, opaque, uncompressed) do not
   * suit, then {@link Builder#open()}.
   */
  public static Builder builder(Path path) {
    return new Builder(path);
  }

  /**
   * The settings of a writer to be opened, set one by one; the checks are those of
   * {@link MovieWriter#open(String, int, int, long, boolean, String)} and happen in
   * {@link #open()}. Not thread-safe; a builder can open several writers in turn.
   */
  public static final class Builder {
    private final Path path;
    private int width;
    private int height;
    private long frameDuration = 400_000;
    private boolean alpha;
    private String compressorName;

    private Builder(Path path) {
      this.path = path;
    }

    /** The frame size in pixels; required. */
    public Builder size(int width, int height) {
      this.width = width;
      this.height = height;
      return this;
    }

    /** How long each frame is shown, in 100-nanosecond units; 400,000 (25 per second) by default. */
    public Builder frameDuration(long frameDuration) {
      this.frameDuration = frameDuration;
      return this;
    }

    /**
     * The frame rate, turned into a frame duration by {@link MovieWriter#frameDuration(double)}.
     *
     * @throws IllegalArgumentException as that method does
     */
    public Builder framesPerSecond(double framesPerSecond) {
      this.frameDuration = MovieWriter.frameDuration(framesPerSecond);
      return this;
    }

    /** Whether the frames keep their alpha; false by default. */
    public Builder alpha(boolean alpha) {
      this.alpha = alpha;
      return this;
    }

    /** The compressor's friendly name, as {@link MovieWriter#compressorNames()} lists it; null (the default) for uncompressed frames. */
    public Builder compressor(String compressorName) {
      this.compressorName = compressorName;
      return this;
    }

    /**
     * Opens the writer.
     *
     * @throws IllegalArgumentException when no size was given or a setting is out of range
     * @throws HResultException when the file cannot be created or the graph cannot be built
     */
    public MovieWriter open() throws HResultException {
      return MovieWriter.open(path, width, height, frameDuration, alpha, compressorName);
    }
  }

  /**
   * The frame duration, in 100-nanosecond units, of {@code framesPerSecond}: 10,000,000 divided
   * by it and rounded (29.97 gives 333,667).
   *
   * @throws IllegalArgumentException when the rate is not a positive number, or so high that
   *     the duration rounds to 0
   */
  public static long frameDuration(double framesPerSecond) {
    if (!(framesPerSecond > 0) || Double.isInfinite(framesPerSecond)) {
      throw new IllegalArgumentException("frame rate " + framesPerSecond + " is not a positive number");
    }
    long duration = Math.round(10_000_000 / framesPerSecond);
    if (duration <= 0) {
      throw new IllegalArgumentException("frame rate " + framesPerSecond
          + " is too high for a duration in 100-nanosecond units");
    }
    return duration;
  }

  /**
   * The friendly names of the installed video compressors, in the catalogue's order; each can
   * be given to {@link #open}. The list cannot be modified.
   *
   * @throws UnsatisfiedLinkError when the native library could not be loaded
   */
  public static List<String> compressorNames() {
    NativeLibrary.check();
    List<String> names = new ArrayList<>();
    DSMovieOutputGraph.videoCompressorNames(names);
    return Collections.unmodifiableList(names);
  }

  /**
   * Writes the next frame: pixel x of row y (from the top) is {@code argb[y * width() + x]}.
   * The array is only read, and is free again when this returns.
   *
   * @throws IllegalArgumentException when the array is null or does not hold exactly
   *     {@code width() * height()} pixels; nothing is written, and the next frame may follow
   * @throws HResultException when the file can no longer be written (this frame is then not
   *     in it, and every later write throws too)
   */
  public synchronized void write(int[] argb) throws HResultException {
    ensureOpen();
    if (argb == null) {
      throw new IllegalArgumentException("argb is null");
    }
    if (argb.length != (long) width * height) {
      throw new IllegalArgumentException("argb holds " + argb.length + " pixels; a frame of "
          + width + "x" + height + " has " + (long) width * height);
    }
    if (HResult.failed(failure)) {
      throw new HResultException(failure, "write frame " + framesWritten + " to", path);
    }
    try {
      int status = graph.putPixels(argb);
      if (HResult.failed(status)) {
        failure = status;
        throw new HResultException(status, "write frame " + framesWritten + " to", path);
      }
      framesWritten++;
    } finally {
      // The writer stays reachable until the native call has returned, so the cleaner cannot
      // release the graph under it.
      Reference.reachabilityFence(this);
    }
  }

  /**
   * Writes the next frame from an image of {@code width() x height()} of any type, exactly as
   * {@link #write(int[])} writes the image's ARGB pixels ({@link BufferedImage#getRGB}). A
   * {@code TYPE_INT_ARGB} image goes to the native side straight from its pixel array, and so
   * does a {@code TYPE_INT_RGB} one when alpha is not kept (the native side makes every pixel
   * opaque); with alpha kept it is made opaque by one Java 2D copy. Other types are converted
   * through {@code getRGB}. The image is only read.
   *
   * @throws IllegalArgumentException when the image is null or not of the writer's size
   * @throws HResultException as {@link #write(int[])} does
   */
  public synchronized void write(BufferedImage image) throws HResultException {
    ensureOpen();
    if (image == null) {
      throw new IllegalArgumentException("image is null");
    }
    if (image.getWidth() != width || image.getHeight() != height) {
      throw new IllegalArgumentException("the image is " + image.getWidth() + "x"
          + image.getHeight() + "; a frame is " + width + "x" + height);
    }
    write(argbOf(image));
  }

  // The image's ARGB pixels: its own array where it already lies as a frame, else the scratch
  // image's, filled by the cheapest exact conversion.
  private int[] argbOf(BufferedImage image) {
    int type = image.getType();
    if (type == BufferedImage.TYPE_INT_ARGB || (type == BufferedImage.TYPE_INT_RGB && !alpha)) {
      int[] own = MovieReader.packedPixels(image);
      if (own != null) {
        return own;
      }
    }
    if (scratch == null) {
      scratch = new BufferedImage(width, height, BufferedImage.TYPE_INT_ARGB);
    }
    int[] pixels = Objects.requireNonNull(MovieReader.packedPixels(scratch));
    if (type == BufferedImage.TYPE_INT_RGB) {
      // Java 2D's own loop copies the colour and sets alpha to 0xFF, as getRGB reads it.
      Graphics2D g = scratch.createGraphics();
      try {
        g.setComposite(AlphaComposite.Src);
        g.drawImage(image, 0, 0, null);
      } finally {
        g.dispose();
      }
    } else {
      image.getRGB(0, 0, width, height, pixels, 0, width);
    }
    return pixels;
  }

  /**
   * Finishes the file and frees the native graph. Further calls do nothing.
   *
   * @throws HResultException when the file could not be finished, or when an earlier write
   *     failed (the first close only); the native graph is freed all the same
   */
  @Override
  public synchronized void close() throws HResultException {
    if (graph == null) {
      return;
    }
    int status = failure;
    try {
      if (!HResult.failed(status)) {
        // Ends the stream and waits until the file's end is written, which may fail.
        status = graph.putPixels(null);
      }
    } finally {
      release.clean();
      graph = null;
    }
    if (HResult.failed(status)) {
      throw new HResultException(status, "finish", path);
    }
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

  /** How long each frame is shown, in 100-nanosecond units. */
  public long frameDuration() {
    ensureOpen();
    return frameDuration;
  }

  /** Whether the frames keep their alpha. */
  public boolean alpha() {
    ensureOpen();
    return alpha;
  }

  /** The compressor name given to {@link #open}, or null. */
  public String compressorName() {
    ensureOpen();
    return compressorName;
  }

  /** The frames written so far. */
  public synchronized long framesWritten() {
    ensureOpen();
    return framesWritten;
  }

  private synchronized void ensureOpen() {
    if (graph == null) {
      throw new IllegalStateException("the movie writer of " + path + " is closed");
    }
  }
}
