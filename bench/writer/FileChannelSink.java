// The limit for uncompressed writing: plain Java copies each ARGB frame into a direct
// little-endian buffer, which lays it out as B,G,R,A bytes (the layout an uncompressed 32-bit
// AVI frame has), and writes it through a FileChannel. No container, no index: only the bytes.
package dolvek.varnesk2.bench;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

final class FileChannelSink implements FrameSink {
  private FileChannel channel;
  private ByteBuffer buffer;

  @Override
  public void open(Path out, int width, int height, long frameDuration) throws Exception {
    channel = FileChannel.open(out, StandardOpenOption.CREATE, StandardOpenOption.WRITE,
        StandardOpenOption.TRUNCATE_EXISTING);
    buffer = ByteBuffer.allocateDirect(4 * width * height).order(ByteOrder.LITTLE_ENDIAN);
  }

  @Override
  public void write(int[] argb) throws Exception {
    buffer.clear();
    buffer.asIntBuffer().put(argb);
    while (buffer.hasRemaining()) channel.write(buffer);
  }

  @Override
  public void close() throws Exception {
    if (channel != null) channel.close();
    channel = null;
  }
}
