package dolvek.varnesk2.core;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.MovieReader;
import dolvek.varnesk2.MovieWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.Map;
import java.util.Set;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;

/**
 * Failures reach Java with the native code, its name from the shared table, the operation and
 * the file: a movie that is missing, a text file posing as a movie, and paths a movie cannot be
 * written to (the tests may run as root, for whom permissions do not stop a write, so these are
 * paths no one can write: under a regular file, and a directory).
 */
class StatusMessagesTest {
  @TempDir Path dir;

  private static void assertFailure(Executable call, int code, String name, String operation,
      Path file) {
    HResultException e = assertThrows(HResultException.class, call);
    assertEquals(code, e.code(), e.getMessage());
    assertEquals(name, e.codeName());
    assertEquals(operation, e.operation());
    assertEquals(file.toString(), e.file());
    assertEquals(operation + " " + file + " failed: " + name + String.format(" (0x%08x)", code),
        e.getMessage());
  }

  @Test
  void readerAndWriterFailures_nameTheCodeTheOperationAndTheFile() throws Exception {
    Path missing = dir.resolve("missing.mp4");
    assertFailure(() -> MovieReader.open(missing, false), 0x80070002,
        "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)", "open", missing);

    Path text = Files.writeString(dir.resolve("notes.avi"), "not a movie\n".repeat(100),
        StandardCharsets.UTF_8);
    assertFailure(() -> MovieReader.open(text, false), 0x8004022f, "VFW_E_INVALID_FILE_FORMAT",
        "open", text);

    Path underAFile = text.resolve("out.avi");
    assertFailure(() -> MovieWriter.open(underAFile, 8, 8, 400_000, false, null), 0x80070003,
        "HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)", "open", underAFile);

    Path directory = Files.createDirectory(dir.resolve("folder.avi"));
    assertFailure(() -> MovieWriter.open(directory, 8, 8, 400_000, false, null), 0x8007007b,
        "HRESULT_FROM_WIN32(ERROR_INVALID_NAME)", "open", directory);
  }

  @Test
  void grabFailure_namesTheFrameAndTheFile() throws Exception {
    Path movie = dir.resolve("two-frames.avi");
    try (MovieWriter writer = MovieWriter.open(movie, 8, 8, 400_000, false, null)) {
      writer.write(new int[64]);
      writer.write(new int[64]);
    }
    try (MovieReader reader = MovieReader.open(movie, false)) {
      HResultException e = assertThrows(HResultException.class, () -> reader.grab(2));
      assertEquals("grab frame 2 of", e.operation());
      assertEquals(movie.toString(), e.file());
      assertTrue(e.getMessage().startsWith("grab frame 2 of " + movie + " failed: " + e.codeName()),
          e.getMessage());
    }
  }

  @Test
  void table_namesEveryCodeOnce_andToStringUsesIt() {
    Map<Integer, String> all = HResult.all();
    assertTrue(all.containsKey(HResult.S_OK) && all.containsKey(HResult.E_FAIL));
    Set<String> names = new HashSet<>();
    all.forEach((code, name) -> {
      assertTrue(names.add(name), name + " twice");
      assertEquals(name, HResult.toString(code));
      assertEquals(name, HResult.name(code));
    });
    assertThrows(UnsupportedOperationException.class, () -> all.put(1, "x"));
  }
}
