package dolvek.varnesk2.cli;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The codec of an AVI file's first video stream, read from the file's header list: the
 * compression four-character code of the stream's format, or "uncompressed" with its bit depth.
 * The reader reports no codec, so info knows it for AVI files alone. Only the first 1 MiB is
 * read; a header that does not fit, or a file that is not AVI, has no codec here.
 *
 * <pre>
 *   RIFF 'AVI ' { LIST 'hdrl' { avih, LIST 'strl' { strh ('vids'), strf (BITMAPINFOHEADER) }, ... } ... }
 * </pre>
 */
final class AviCodec {
  private static final int HEADER_LIMIT = 1 << 20;

  private AviCodec() {}

  /** The codec, or null when the file is not AVI or its header names no video stream. */
  static String of(Path file) throws IOException {
    byte[] head;
    try (InputStream in = Files.newInputStream(file)) {
      head = in.readNBytes(HEADER_LIMIT);
    }
    ByteBuffer b = ByteBuffer.wrap(head).order(ByteOrder.LITTLE_ENDIAN);
    if (head.length < 12 || !fourcc(b, 0).equals("RIFF") || !fourcc(b, 8).startsWith("AVI")) {
      return null;
    }
    return walk(b, 12, head.length, new String[1]);
  }

  // Walks the chunks between start and end, into the header and stream lists; streamType holds
  // the type of the last stream header seen, which the format chunk after it belongs to.
  private static String walk(ByteBuffer b, int start, int end, String[] streamType) {
    int pos = start;
    while (pos + 8 <= end) {
      String id = fourcc(b, pos);
      long size = Integer.toUnsignedLong(b.getInt(pos + 4));
      int data = pos + 8;
      int dataEnd = (int) Math.min(end, data + size);
      if (id.equals("LIST") && data + 4 <= dataEnd) {
        String type = fourcc(b, data);
        if (type.equals("hdrl") || type.equals("strl")) {
          String codec = walk(b, data + 4, dataEnd, streamType);
          if (codec != null) {
            return codec;
          }
        }
        if (type.equals("movi")) {
          return null;
        }
      } else if (id.equals("strh") && data + 4 <= dataEnd) {
        streamType[0] = fourcc(b, data);
      } else if (id.equals("strf") && "vids".equals(streamType[0]) && data + 20 <= dataEnd) {
        int compression = b.getInt(data + 16);
        int bits = Short.toUnsignedInt(b.getShort(data + 14));
        return compression == 0 ? "uncompressed, " + bits + "-bit" : fourcc(b, data + 16).trim();
      }
      long next = data + size + (size & 1);
      if (next > end) {
        return null;
      }
      pos = (int) next;
    }
    return null;
  }

  private static String fourcc(ByteBuffer b, int at) {
    byte[] code = new byte[4];
    for (int i = 0; i < 4; i++) {
      int c = b.get(at + i) & 0xFF;
      code[i] = (byte) (c >= 0x20 && c < 0x7F ? c : '?');
    }
    return new String(code, StandardCharsets.US_ASCII);
  }
}
