package dolvek.varnesk2.filters;

import dolvek.varnesk2.core.NativeLibrary;

/**
 * The movie reader. Its native state lives in the fields below, which the native side finds by
 * name and type on every access; a new object has every field at 0.
 *
 * <p>Handle fields hold a native pointer or cookie (0 means none) and are written and emptied
 * only by the native methods. Value fields ({@code _duration}, {@code _frameCount},
 * {@code _width}, {@code _height}) are written by {@code nativeInit} and kept after
 * {@code nativeRelease}.
 *
 * <p>The three native methods take turns per object: each holds the object's monitor (the one
 * {@code synchronized (reader)} takes) for its whole run, so overlapping calls from several
 * threads run one after the other, and a release during a grab waits for the grab to return.
 * A second {@code nativeInit} without {@code nativeRelease} releases the first graph before it
 * builds the next.
 */
public class DSSampleGrabber {
  static {
    NativeLibrary.load();
  }

  private long _graphBuilder;
  private long _grabberFilter;
  private long _sampleGrabber;
  private long _sourceFilter;
  private long _transARGB32;
  private long _nullRenderer;
  private long _mediaControl;
  private long _mediaSeeking;
  private long _mediaEvent;
  private long _duration;
  private long _frameCount;
  private long _mediaType;
  private int _width;
  private int _height;
  private long _rotRegister;
  private long _buffer;

  /**
   * Builds the reader graph for the movie at {@code path}; an HRESULT: S_OK when the object is
   * ready, otherwise the status of the step that stopped (negative, or a success code that leaves
   * the graph unfinished). Call {@link #nativeRelease()} afterwards in either case.
   */
  public native int nativeInit(String path, boolean keepAlpha);

  /** Empties every handle field; safe in any state and more than once. */
  public native void nativeRelease();

  /**
   * Writes frame {@code frame} into {@code pixels}, top row first; an HRESULT. On an object that
   * is not ready, with a null array or one shorter than a frame, a negative status and the array
   * untouched.
   */
  public native int nativeGrabPixels(int frame, int[] pixels);

  /** Frame width in pixels, as the last {@code nativeInit} found it (0 before). */
  public int width() {
    return _width;
  }

  /** Frame height in pixels as the decoder's header gives it: negative for top-down rows. */
  public int height() {
    return _height;
  }

  /** Length of the movie in frames, as the last {@code nativeInit} found it. */
  public long frameCount() {
    return _frameCount;
  }

  /** Length of the movie in 100-nanosecond units, as the last {@code nativeInit} found it. */
  public long duration() {
    return _duration;
  }
}
