// varnesk2 as the benchmark measures it: MovieWriter, uncompressed or through one of the listed
// compressors, fed the frames' int[] arrays exactly as a Java caller would.
package dolvek.varnesk2.bench;

import dolvek.varnesk2.MovieWriter;
import java.nio.file.Path;

final class Varnesk2Sink implements FrameSink {
  private final String compressorName;
  private MovieWriter writer;

  /** compressorName null writes uncompressed frames. */
  Varnesk2Sink(String compressorName) {
    this.compressorName = compressorName;
  }

  @Override
  public void open(Path out, int width, int height, long frameDuration) throws Exception {
    writer = MovieWriter.open(out.toString(), width, height, frameDuration, false, compressorName);
  }

  @Override
  public void write(int[] argb) throws Exception {
    writer.write(argb);
  }

  @Override
  public void close() throws Exception {
    if (writer != null) writer.close();
    writer = null;
  }
}
