package dolvek.varnesk2.core;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Extraction of the bundled library into the cache directory. */
class NativeLibraryTest {
  @TempDir Path scratch;

  private URL resource(String name, String content) throws Exception {
    Path file = scratch.resolve(name);
    Files.write(file, content.getBytes(StandardCharsets.UTF_8));
    return file.toUri().toURL();
  }

  @Test
  void extract_writesAVerifiedCopyUnderAVersionedDirectory() throws Exception {
    Path cache = scratch.resolve("cache");
    Path extracted = NativeLibrary.extract(resource("a.so", "library one"), cache);
    assertArrayEquals("library one".getBytes(StandardCharsets.UTF_8), Files.readAllBytes(extracted));
    assertEquals(cache, extracted.getParent().getParent());
    assertEquals("libvarnesk2.so", extracted.getFileName().toString());
    try (var left = Files.list(extracted.getParent())) {
      assertEquals(1, left.count(), "no temporary file is left beside the copy");
    }
  }

  @Test
  void extract_reusesAGoodCopyAndReplacesADamagedOne() throws Exception {
    Path cache = scratch.resolve("cache");
    URL library = resource("a.so", "library one");
    Path first = NativeLibrary.extract(library, cache);
    assertEquals(first, NativeLibrary.extract(library, cache));

    Files.write(first, "truncated".getBytes(StandardCharsets.UTF_8));
    Path again = NativeLibrary.extract(library, cache);
    assertEquals(first, again);
    assertArrayEquals("library one".getBytes(StandardCharsets.UTF_8), Files.readAllBytes(again));
  }

  @Test
  void extract_keepsDifferentBuildsApart() throws Exception {
    Path cache = scratch.resolve("cache");
    Path one = NativeLibrary.extract(resource("a.so", "library one"), cache);
    Path two = NativeLibrary.extract(resource("b.so", "library two"), cache);
    assertNotEquals(one.getParent(), two.getParent());
    assertTrue(Files.isRegularFile(one) && Files.isRegularFile(two));
  }

  @Test
  void resourceName_followsTheJarLayout() {
    assertEquals("native/linux-x86_64/libvarnesk2.so", NativeLibrary.resourceName());
  }
}
