package dolvek.varnesk2.core;

import java.util.List;

/**
 * The movie writer. Its native state lives in the fields below, which the native side finds by
 * name and type on every access; a new object has every field at 0. Every field is a handle
 * (a native pointer or cookie, 0 for none), written and emptied only by the native methods.
 *
 * <p>Calls on one object must not overlap: nothing guards the fields.
 */
public class DSMovieOutputGraph {
  static {
    NativeLibrary.load();
  }

  private long _builder;
  private long _mux;
  private long _graph;
  private long _source;
  private long _videoCompressor;
  private long _mediaControl;
  private long _rotRegister;

  /**
   * Builds the graph that writes an AVI file at {@code path}, through the compressor with the
   * friendly name {@code compressorName}, or uncompressed when it is null; an HRESULT, negative
   * on failure.
   */
  native int nativeInit(String path, int width, int height, long frameDuration, boolean alpha,
      String compressorName);

  /** Ends the stream, stops the graph and empties every field; safe in any state and more than once. */
  native void nativeRelease();

  /** Hands one frame to the graph, or ends the stream when {@code pixels} is null. Ready objects only. */
  native int nativePutPixels(int[] pixels);

  /** Appends the friendly name of every installed video compressor to {@code names}. */
  static native void nativeGetVideoCompressorNames(List<String> names);

  // Public doors to the natives above for the Java API in dolvek.varnesk2, which lives in
  // another package; each calls its native and nothing else.

  /** {@link #nativeInit}. */
  public int init(String path, int width, int height, long frameDuration, boolean alpha,
      String compressorName) {
    return nativeInit(path, width, height, frameDuration, alpha, compressorName);
  }

  /** {@link #nativeRelease}. */
  public void release() {
    nativeRelease();
  }

  /** {@link #nativePutPixels}. */
  public int putPixels(int[] pixels) {
    return nativePutPixels(pixels);
  }

  /** {@link #nativeGetVideoCompressorNames}. */
  public static void videoCompressorNames(List<String> names) {
    nativeGetVideoCompressorNames(names);
  }
}
