package dolvek.varnesk2.cli;

import dolvek.varnesk2.MovieWriter;

/** {@code codecs}: the compressor names the writer takes, one a line. */
final class CodecsCommand implements Command {
  @Override
  public String name() {
    return "codecs";
  }

  @Override
  public String summary() {
    return "the video compressors that write and transcode can use";
  }

  @Override
  public String help() {
    return """
        usage: varnesk2 codecs

        Lists the video compressors this machine has, one name a line, as --codec takes them.
        Without --codec, write and transcode store uncompressed 32-bit frames.
        """;
  }

  @Override
  public int run(Arguments args, Console console) throws UsageException {
    args.expect(0, "no arguments");
    for (String name : MovieWriter.compressorNames()) {
      console.out().println(name);
    }
    return 0;
  }
}
