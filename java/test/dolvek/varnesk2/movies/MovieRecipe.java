// One generated test movie: its picture, its size and rate, and the ffmpeg encoder arguments
// that make it. The file name is derived from the recipe, so a recipe names its file.
package dolvek.varnesk2.movies;

import java.util.List;

public final class MovieRecipe {
  public final String name;
  public final String extension;
  public final int width;
  public final int height;
  public final int frames;
  public final int rateNum;
  public final int rateDen;
  public final boolean alpha;
  public final boolean lossless;
  public final boolean audio;
  public final int noise;
  public final List<String> encoderArgs;

  private MovieRecipe(Builder b) {
    name = b.name;
    extension = b.extension;
    width = b.width;
    height = b.height;
    frames = b.frames;
    rateNum = b.rateNum;
    rateDen = b.rateDen;
    alpha = b.alpha;
    lossless = b.lossless;
    audio = b.audio;
    noise = b.noise;
    encoderArgs = List.copyOf(b.encoderArgs);
  }

  public static Builder builder(String name, String extension, String... encoderArgs) {
    return new Builder(name, extension, List.of(encoderArgs));
  }

  public String fileName() {
    return name + "." + extension;
  }

  public FramePattern pattern() {
    return new FramePattern(width, height, alpha, noise);
  }

  /** One frame's length in 100-nanosecond units, as a fraction: 10^7 * rateDen / rateNum. */
  public double frameDuration100ns() {
    return 1e7 * rateDen / rateNum;
  }

  @Override
  public String toString() {
    return name;
  }

  public static final class Builder {
    private final String name;
    private final String extension;
    private final List<String> encoderArgs;
    private int width = 128;
    private int height = 96;
    private int frames = 30;
    private int rateNum = 25;
    private int rateDen = 1;
    private boolean alpha;
    private boolean lossless;
    private boolean audio;
    private int noise = 6;

    private Builder(String name, String extension, List<String> encoderArgs) {
      this.name = name;
      this.extension = extension;
      this.encoderArgs = encoderArgs;
    }

    public Builder size(int w, int h) {
      width = w;
      height = h;
      return this;
    }

    public Builder frames(int n) {
      frames = n;
      return this;
    }

    public Builder rate(int num, int den) {
      rateNum = num;
      rateDen = den;
      return this;
    }

    /** The source picture has a varying alpha channel, and the codec keeps it. */
    public Builder alpha() {
      alpha = true;
      return this;
    }

    /** The codec reproduces the BGRA input exactly. */
    public Builder lossless() {
      lossless = true;
      return this;
    }

    /** Add a sine-tone audio track beside the video. */
    public Builder audio() {
      audio = true;
      return this;
    }

    public Builder noise(int amplitude) {
      noise = amplitude;
      return this;
    }

    public MovieRecipe build() {
      return new MovieRecipe(this);
    }
  }
}
