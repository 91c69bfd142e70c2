package dolvek.varnesk2.cli;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.FrameRate;
import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.MovieWriter;
import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Each command of the tool, run in-process on files the tool itself writes: exit codes, what
 * it prints, and that its outputs exist and open with the right contents.
 */
class CommandLineTest {
  @TempDir static Path dir;
  private static Path movie;  // 64x48, 30 frames at 12.5 frames/s, uncompressed with alpha

  @BeforeAll
  static void writeMovie() {
    movie = dir.resolve("animation.avi");
    ToolRun run = ToolRun.of("write", movie.toString(), "--size", "64x48", "--frames", "30",
        "--fps", "12.5", "--alpha");
    assertEquals(0, run.exit(), run.toString());
  }

  private static void assertOneLineError(ToolRun run, int exit, String command, String... parts) {
    assertEquals(exit, run.exit(), run.toString());
    assertEquals("", run.out(), run.toString());
    assertEquals(1, run.err().lines().count(), "one line: " + run.err());
    assertTrue(run.err().startsWith("varnesk2 " + command + ": "), run.err());
    for (String part : parts) {
      assertTrue(run.err().contains(part), "'" + part + "' in " + run.err());
    }
  }

  @Test
  void write_makesTheAnimationAsked_andItReadsBack() throws Exception {
    try (MovieReader reader = MovieReader.open(movie, true)) {
      assertEquals(64, reader.width());
      assertEquals(48, reader.height());
      assertEquals(30, reader.frameCount());
      assertEquals(new FrameRate(12.5, 800_000), reader.frameRate());
      int[] drawn = new int[64 * 48];
      new Animation(64, 48, 30).draw(17, drawn);
      assertArrayEquals(drawn, reader.grab(17), "frame 17 with its alpha");
    }
  }

  @Test
  void info_printsTheFacts_asTextAndAsJson_andReportsAMissingMovieButGoesOn() {
    ToolRun text = ToolRun.of("info", movie.toString());
    assertEquals(0, text.exit(), text.toString());
    assertTrue(text.out().contains("64x48 pixels"), text.out());
    assertTrue(text.out().contains("frames    30"), text.out());
    assertTrue(text.out().contains("2.400 s (24000000 x 100 ns)"), text.out());
    assertTrue(text.out().contains("12.500 frames/s (800000 x 100 ns a frame)"), text.out());
    assertTrue(text.out().contains("codec     uncompressed, 32-bit"), text.out());

    Path missing = dir.resolve("missing.avi");
    ToolRun json = ToolRun.of("info", "--json", movie.toString(), missing.toString());
    assertEquals(1, json.exit(), json.toString());
    String out = json.out().strip();
    assertTrue(out.startsWith("[") && out.endsWith("]"), out);
    assertTrue(out.contains("\"file\": \"" + movie + "\""), out);
    assertTrue(out.contains("\"width\": 64, \"height\": 48, \"frames\": 30, \"duration100ns\": 24000000"), out);
    assertTrue(out.contains("\"frameDuration100ns\": 800000, \"codec\": \"uncompressed, 32-bit\""), out);
    assertFalse(out.contains("missing.avi"), out);
    assertEquals("varnesk2 info: open " + missing
        + " failed: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (0x80070002)", json.err().strip());
  }

  @Test
  void grab_writesTheFrameAsAPicture() throws Exception {
    Path png = dir.resolve("frame-7.png");
    ToolRun run = ToolRun.of("grab", movie.toString(), "7", png.toString(), "--alpha");
    assertEquals(0, run.exit(), run.toString());
    BufferedImage image = ImageIO.read(png.toFile());
    try (MovieReader reader = MovieReader.open(movie, true)) {
      assertArrayEquals(reader.grab(7), image.getRGB(0, 0, 64, 48, null, 0, 64));
    }
    assertOneLineError(ToolRun.of("grab", movie.toString(), "30", png.toString()), 1, "grab",
        "30 frames", "no frame 30");
  }

  @Test
  void thumbs_makesASheetOfTheWidthAsked_withOneCellPerFrameAtMost() throws Exception {
    Path sheet = dir.resolve("sheet.png");
    ToolRun run = ToolRun.of("thumbs", movie.toString(), sheet.toString(), "--cols", "3",
        "--rows", "2", "--width", "400");
    assertEquals(0, run.exit(), run.toString());
    BufferedImage image = ImageIO.read(sheet.toFile());
    ContactSheet layout = new ContactSheet(400, 3, 2, 64, 48);
    assertEquals(400, image.getWidth());
    assertEquals(layout.sheet.getHeight(), image.getHeight());
    // 128x96 thumbnails of 64x48 frames: cell width (400 - 4 * 4) / 3 = 128.
    assertEquals(128, layout.cellWidth);
    assertEquals(96, layout.thumbHeight);

    // More cells than frames: each frame once, the cells past them left empty.
    Path few = dir.resolve("few.png");
    Path short3 = dir.resolve("three.avi");
    assertEquals(0, ToolRun.of("write", short3.toString(), "--size", "16x16", "--frames", "3").exit());
    assertEquals(0, ToolRun.of("thumbs", short3.toString(), few.toString(), "--cols", "2",
        "--rows", "2", "--width", "100").exit());
    BufferedImage fewSheet = ImageIO.read(few.toFile());
    ContactSheet fewLayout = new ContactSheet(100, 2, 2, 16, 16);
    int background = fewSheet.getRGB(1, 1);
    int lastX = fewLayout.x(3) + fewLayout.cellWidth / 2;
    int lastY = fewLayout.y(3) + fewLayout.thumbHeight / 2;
    assertEquals(background, fewSheet.getRGB(lastX, lastY), "the fourth cell is empty");
    assertFalse(background == fewSheet.getRGB(fewLayout.x(2) + 2, fewLayout.y(2) + 2), "the third is not");
  }

  @ParameterizedTest(name = "cell {0} of {1}, {2} frames: frame {3}")
  @CsvSource({
    "0, 16, 300, 0", "15, 16, 300, 299", "1, 16, 300, 20", "8, 16, 300, 159",
    "0, 1, 300, 0", "2, 3, 3, 2", "1, 3, 3, 1", "1, 2, 1000000, 999999",
  })
  void contactSheetFrames_areEvenlySpacedFromFirstToLast(int cell, int used, long count, long frame) {
    assertEquals(frame, ContactSheet.frameOf(cell, used, count));
  }

  @Test
  void contactSheetLabels_giveFrameAndStartTime() {
    assertEquals("#0 0:00.000", ContactSheet.label(0, 0));
    assertEquals("#1799 1:11.960", ContactSheet.label(1799, 1799 * 400_000L));
    assertEquals("#5 61:01.001", ContactSheet.label(5, 36_610_010_000L));
  }

  @Test
  void transcode_throughALosslessCompressor_readsBackFrameForFrame_rangesIncluded() throws Exception {
    Path whole = dir.resolve("whole-ffv1.avi");
    ToolRun run = ToolRun.of("transcode", movie.toString(), whole.toString(), "--codec", "FFV1", "--alpha");
    assertEquals(0, run.exit(), run.toString());
    Path part = dir.resolve("part.avi");
    run = ToolRun.of("transcode", movie.toString(), part.toString(), "--from", "5", "--to", "12");
    assertEquals(0, run.exit(), run.toString());

    try (MovieReader source = MovieReader.open(movie, true);
        MovieReader copy = MovieReader.open(whole, true);
        MovieReader range = MovieReader.open(part, false)) {
      assertEquals(source.frameCount(), copy.frameCount());
      assertEquals(source.frameRate(), copy.frameRate());
      for (int n = 0; n < source.frameCount(); n++) {
        assertArrayEquals(source.grab(n), copy.grab(n), "frame " + n);
      }
      assertEquals(8, range.frameCount());
      assertEquals(source.frameRate(), range.frameRate());
      for (int n = 0; n < 8; n++) {
        int[] opaque = source.grab(5 + n);
        for (int i = 0; i < opaque.length; i++) {
          opaque[i] |= 0xFF000000;
        }
        assertArrayEquals(opaque, range.grab(n), "frame " + n + " of the range");
      }
    }
  }

  @Test
  void codecs_listsTheWritersCompressors() {
    ToolRun run = ToolRun.of("codecs");
    assertEquals(0, run.exit(), run.toString());
    assertEquals(MovieWriter.compressorNames(), run.out().lines().toList());
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
    "write | --frames 0                 | --frames must be a whole number from 1 up",
    "write | --size 64by48              | --size must be WIDTHxHEIGHT",
    "write | --fps -3                   | --fps must be a positive number",
    "write | --codec ffv1               | no compressor named 'ffv1'; there are FFV1",
    "write | --colour red               | unknown option --colour",
    "transcode | --from 20 --to 10      | is not a range of frames",
    "transcode | --to 30                | which has frames 0 to 29",
    "thumbs | --cols 200 --width 300    | no room for 200 columns",
    "thumbs | --rows                    | --rows needs a value",
  })
  void badCommandLines_exitWith2AndOneLine(String command, String options, String expected) {
    List<String> args = new java.util.ArrayList<>(List.of(command, movie.toString()));
    if (!command.equals("write")) {
      args.add(dir.resolve("unused." + (command.equals("thumbs") ? "png" : "avi")).toString());
    } else {
      args.set(1, dir.resolve("unused.avi").toString());
    }
    args.addAll(List.of(options.split(" ")));
    ToolRun run = ToolRun.of(args.toArray(new String[0]));
    assertOneLineError(run, 2, command, expected, "see varnesk2 " + command + " --help");
    assertFalse(Files.exists(dir.resolve("unused.avi")), "nothing written");
  }

  @Test
  void failures_areOneLine_withTheStackTraceOnlyWhenVerbose() {
    Path unwritable = dir.resolve("animation.avi").resolve("out.avi");
    ToolRun quiet = ToolRun.of("write", unwritable.toString());
    assertOneLineError(quiet, 1, "write", "open " + unwritable + " failed",
        "HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) (0x80070003)");

    ToolRun verbose = ToolRun.of("write", unwritable.toString(), "--verbose");
    assertEquals(1, verbose.exit());
    assertTrue(verbose.err().lines().count() > 2, verbose.err());
    assertTrue(verbose.err().contains("\tat dolvek.varnesk2.MovieWriter.open"), verbose.err());

    ToolRun unknown = ToolRun.of("play", movie.toString());
    assertEquals(2, unknown.exit());
    assertEquals("varnesk2: unknown command 'play'; try varnesk2 --help", unknown.err().strip());
    assertEquals(2, ToolRun.of().exit(), "no command at all");
  }

  @ParameterizedTest
  @ValueSource(strings = {"info", "grab", "thumbs", "write", "transcode", "codecs"})
  void help_ofEveryCommand_printsItsUsage(String command) {
    ToolRun run = ToolRun.of(command, "--help");
    assertEquals(0, run.exit(), run.toString());
    assertTrue(run.out().startsWith("usage: varnesk2 " + command), run.out());
    assertEquals("", run.err());
    assertTrue(ToolRun.of("--help").out().contains("  " + command + " "), "listed in the overview");
  }

  @Test
  void progress_isDrawnOnATerminal_andAbsentOffOne() {
    for (String[] args : List.of(
        new String[] {"write", dir.resolve("progress.avi").toString(), "--size", "16x16", "--frames", "20"},
        new String[] {"transcode", movie.toString(), dir.resolve("progress.avi").toString()},
        new String[] {"thumbs", movie.toString(), dir.resolve("progress.png").toString(), "--width", "200"})) {
      ToolRun off = ToolRun.of(false, args);
      assertEquals(0, off.exit(), off.toString());
      assertFalse(off.out().contains("\r") || off.out().contains(" left"), off.out());
      assertEquals(1, off.out().lines().count(), "only the summary line: " + off.out());

      ToolRun on = ToolRun.of(true, args);
      assertEquals(0, on.exit(), on.toString());
      assertTrue(on.out().contains("\r" + args[0] + " [") && on.out().contains(" left"), on.out());
      assertTrue(on.out().contains("100% "), "the bar reaches the end: " + on.out());
    }
  }
}
