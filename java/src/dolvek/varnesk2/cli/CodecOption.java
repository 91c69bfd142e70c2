package dolvek.varnesk2.cli;

import dolvek.varnesk2.MovieWriter;
import java.util.List;

/**
 * The {@code --codec} option of write and transcode. The writer itself takes any unknown name
 * as "uncompressed"; the tool refuses one instead, so a typing error is not a silent
 * uncompressed file.
 */
final class CodecOption {
  static final String HELP =
      "  --codec NAME  a compressor as varnesk2 codecs lists it (quote names with spaces);\n"
      + "                uncompressed 32-bit frames when absent\n";

  private CodecOption() {}

  /** The compressor name to open the writer with: null for uncompressed. */
  static String of(Arguments args) throws UsageException {
    String name = args.string("codec", null);
    if (name == null) {
      return null;
    }
    List<String> names = MovieWriter.compressorNames();
    if (!names.contains(name)) {
      throw new UsageException("no compressor named '" + name + "'; there are " + String.join(", ", names));
    }
    return name;
  }

  /** How the tool names the choice in its messages. */
  static String describe(String name) {
    return name == null ? "uncompressed" : name;
  }
}
