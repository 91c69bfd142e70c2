// varnesk2 as the benchmark measures it: MovieReader, grabbing into one reused int[], in order
// and at random, exactly as a Java caller would.
package dolvek.varnesk2.bench;

import dolvek.varnesk2.MovieReader;
import java.nio.file.Path;

final class Varnesk2Source implements FrameSource {
  private MovieReader reader;
  private int[] pixels;
  private int width;

  @Override
  public void open(Path movie) throws Exception {
    reader = MovieReader.open(movie.toString(), false);
    width = reader.width();
    pixels = new int[reader.width() * reader.height()];
  }

  @Override
  public int width() {
    return reader.width();
  }

  @Override
  public int height() {
    return reader.height();
  }

  @Override
  public int readInOrder(int frames, FrameConsumer consumer) throws Exception {
    for (int n = 0; n < frames; n++) {
      reader.grab(n, pixels);
      consumer.accept(n, (x, y) -> pixels[y * width + x]);
    }
    return frames;
  }

  @Override
  public boolean grab(int n, FrameCheck check) throws Exception {
    reader.grab(n, pixels);
    return check.test((x, y) -> pixels[y * width + x]);
  }

  @Override
  public void close() {
    if (reader != null) reader.close();
  }
}
