package dolvek.varnesk2.core;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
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

  /** The library is hashed and copied a chunk at a time; one of several chunks must come out whole. */
  @Test
  void extract_copiesALibraryOfManyReadsWhole() throws Exception {
    byte[] library = new byte[3 * 64 * 1024 + 17];
    new java.util.Random(7).nextBytes(library);
    Path file = scratch.resolve("big.so");
    Files.write(file, library);
    Path cache = scratch.resolve("cache");
    Path extracted = NativeLibrary.extract(file.toUri().toURL(), cache);
    assertArrayEquals(library, Files.readAllBytes(extracted));
    assertEquals(extracted, NativeLibrary.extract(file.toUri().toURL(), cache), "the copy is found good again");

    byte[] changed = library.clone();
    changed[changed.length - 1] ^= 1;  // a difference in the last, short read only
    Files.write(extracted, changed);
    assertArrayEquals(library, Files.readAllBytes(NativeLibrary.extract(file.toUri().toURL(), cache)));
  }

  @Test
  void extract_keepsDifferentBuildsApart() throws Exception {
    Path cache = scratch.resolve("cache");
    Path one = NativeLibrary.extract(resource("a.so", "library one"), cache);
    Path two = NativeLibrary.extract(resource("b.so", "library two"), cache);
    assertNotEquals(one.getParent(), two.getParent());
    assertTrue(Files.isRegularFile(one) && Files.isRegularFile(two));
  }

  /**
   * A failed load must not break the classes that trigger it: their static initialisers keep the
   * failure, and the first use reports it. Run in a class loader of its own, so this JVM's loaded
   * library is not involved.
   */
  @Test
  void failedLoad_isKeptAndReportedOnFirstUse() throws Exception {
    Path missing = scratch.resolve("no-such-libvarnesk2.so");
    URL classes = NativeLibrary.class.getProtectionDomain().getCodeSource().getLocation();
    String saved = System.getProperty(NativeLibrary.PATH_PROPERTY);
    System.setProperty(NativeLibrary.PATH_PROPERTY, missing.toString());
    try (URLClassLoader loader = new URLClassLoader(new URL[] {classes}, null)) {
      Class<?> reader = Class.forName("dolvek.varnesk2.filters.DSSampleGrabber", true, loader);
      assertNotNull(reader.getDeclaredConstructor().newInstance(), "the class initialised");
      Method check = loader.loadClass(NativeLibrary.class.getName()).getMethod("check");
      InvocationTargetException thrown =
          assertThrows(InvocationTargetException.class, () -> check.invoke(null));
      assertInstanceOf(UnsatisfiedLinkError.class, thrown.getCause());
      assertTrue(thrown.getCause().getMessage().contains(missing.toString()),
          thrown.getCause().getMessage());
    } finally {
      if (saved == null) {
        System.clearProperty(NativeLibrary.PATH_PROPERTY);
      } else {
        System.setProperty(NativeLibrary.PATH_PROPERTY, saved);
      }
    }
  }

  @Test
  void resourceName_followsTheJarLayout() {
    assertEquals("native/linux-x86_64/libvarnesk2.so", NativeLibrary.resourceName());
  }
}
