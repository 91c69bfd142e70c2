package dolvek.varnesk2;

/**
 * A movie's frame rate, both as frames per second and as the length of one frame in
 * 100-nanosecond units, the unit the reader and writer count time in.
 *
 * @param framesPerSecond frames per second: 10,000,000 divided by {@code frameDuration}
 * @param frameDuration how long one frame is shown, in 100-nanosecond units; positive
 */
public record FrameRate(double framesPerSecond, long frameDuration) {
  /**
   * @throws IllegalArgumentException when the frame duration is not positive
   */
  public FrameRate {
    if (frameDuration <= 0) {
      throw new IllegalArgumentException("frame duration " + frameDuration + " is not positive");
    }
  }

  /** The rate of frames that last {@code frameDuration} 100-nanosecond units each. */
  public static FrameRate ofFrameDuration(long frameDuration) {
    return new FrameRate(10_000_000.0 / frameDuration, frameDuration);
  }

  /**
   * The rate of {@code framesPerSecond}, with the frame duration rounded to the nearest
   * 100 ns (29.97 gives 333,667); see {@link MovieWriter#frameDuration(double)}.
   *
   * @throws IllegalArgumentException when the rate is not a positive number, or so high that
   *     the duration rounds to 0
   */
  public static FrameRate ofFramesPerSecond(double framesPerSecond) {
    return ofFrameDuration(MovieWriter.frameDuration(framesPerSecond));
  }

  /** The time at which frame {@code frame} starts, in 100-nanosecond units. */
  public long startOf(long frame) {
    return Math.multiplyExact(frame, frameDuration);
  }
}
