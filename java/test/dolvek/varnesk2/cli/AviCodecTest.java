package dolvek.varnesk2.cli;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The codec info reads from an AVI header, on small hand-made headers. */
class AviCodecTest {
  @TempDir Path dir;

  private static byte[] chunk(String id, byte[]... parts) {
    ByteArrayOutputStream body = new ByteArrayOutputStream();
    for (byte[] p : parts) {
      body.writeBytes(p);
    }
    byte[] data = body.toByteArray();
    ByteBuffer b = ByteBuffer.allocate(8 + data.length + (data.length & 1)).order(ByteOrder.LITTLE_ENDIAN);
    b.put(id.getBytes(StandardCharsets.US_ASCII)).putInt(data.length).put(data);
    return b.array();
  }

  private static byte[] ascii(String s) {
    return s.getBytes(StandardCharsets.US_ASCII);
  }

  private static byte[] streamList(String type, String compression, int bits) {
    ByteBuffer format = ByteBuffer.allocate(40).order(ByteOrder.LITTLE_ENDIAN);
    format.putInt(0, 40).putShort(14, (short) bits);
    if (compression != null) {
      format.put(16, ascii(compression));
    }
    return chunk("LIST", ascii("strl"), chunk("strh", ascii(type), new byte[52]),
        chunk("strf", format.array()));
  }

  private static byte[] avi(byte[]... headerChunks) {
    byte[][] hdrl = new byte[headerChunks.length + 2][];
    hdrl[0] = ascii("hdrl");
    hdrl[1] = chunk("avih", new byte[56]);
    System.arraycopy(headerChunks, 0, hdrl, 2, headerChunks.length);
    return chunk("RIFF", ascii("AVI "), chunk("LIST", hdrl), chunk("LIST", ascii("movi")));
  }

  static Stream<Arguments> headers() {
    byte[] video = avi(streamList("auds", null, 16), chunk("JUNK", new byte[3]),
        streamList("vids", "H264", 24));
    return Stream.of(
        Arguments.of("video after audio and an odd-sized chunk", video, "H264"),
        Arguments.of("uncompressed", avi(streamList("vids", null, 32)), "uncompressed, 32-bit"),
        Arguments.of("audio only", avi(streamList("auds", null, 16)), null),
        Arguments.of("header cut short", Arrays.copyOf(video, video.length - 60), null),
        Arguments.of("not RIFF", ascii("This is not a movie at all."), null),
        Arguments.of("empty", new byte[0], null));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("headers")
  void codec_isTheVideoStreamsCompression(String what, byte[] file, String codec) throws Exception {
    Path path = Files.write(dir.resolve("header.avi"), file);
    assertEquals(codec, AviCodec.of(path), what);
  }
}
