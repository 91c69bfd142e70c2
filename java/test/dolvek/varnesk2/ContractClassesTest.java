package dolvek.varnesk2;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dolvek.varnesk2.core.DSMovieOutputGraph;
import dolvek.varnesk2.core.NativeLibrary;
import dolvek.varnesk2.filters.DSSampleGrabber;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The two classes that the native side binds to, as seen from Java in a JVM that loaded the jar. */
class ContractClassesTest {
  private static final Map<String, Class<?>> READER_FIELDS = fields(
      "_graphBuilder", "_grabberFilter", "_sampleGrabber", "_sourceFilter", "_transARGB32",
      "_nullRenderer", "_mediaControl", "_mediaSeeking", "_mediaEvent", "_duration",
      "_frameCount", "_mediaType", "_width:int", "_height:int", "_rotRegister", "_buffer");
  private static final Map<String, Class<?>> WRITER_FIELDS = fields(
      "_builder", "_mux", "_graph", "_source", "_videoCompressor", "_mediaControl",
      "_rotRegister");

  static Stream<Arguments> contractClasses() {
    return Stream.of(Arguments.of(DSSampleGrabber.class, READER_FIELDS),
        Arguments.of(DSMovieOutputGraph.class, WRITER_FIELDS));
  }

  @ParameterizedTest
  @MethodSource("contractClasses")
  void instanceFields_areExactlyTheNativeSidesTable(Class<?> type, Map<String, Class<?>> expected) {
    Map<String, Class<?>> declared = new LinkedHashMap<>();
    for (Field field : type.getDeclaredFields()) {
      if (!Modifier.isStatic(field.getModifiers())) {
        declared.put(field.getName(), field.getType());
      }
    }
    assertEquals(expected, declared);
  }

  @ParameterizedTest
  @MethodSource("contractClasses")
  void nativeRelease_onFreshObjectTwice_leavesEveryFieldZero(Class<?> type,
      Map<String, Class<?>> expected) throws Exception {
    Object object = type.getDeclaredConstructor().newInstance();
    Method release = type.getDeclaredMethod("nativeRelease");
    release.setAccessible(true);
    for (int round = 1; round <= 2; round++) {
      release.invoke(object);
      for (String name : expected.keySet()) {
        Field field = type.getDeclaredField(name);
        field.setAccessible(true);
        assertEquals(0L, ((Number) field.get(object)).longValue(),
            name + " after release " + round);
      }
    }
  }

  @Test
  void compressorNames_onClassThatNeverRanInit_addOnlyStrings() throws Exception {
    Method method = DSMovieOutputGraph.class.getDeclaredMethod("nativeGetVideoCompressorNames",
        List.class);
    assertTrue(Modifier.isStatic(method.getModifiers()));
    method.setAccessible(true);
    List<Object> names = new ArrayList<>();
    method.invoke(null, names);
    // FFV1 and Motion JPEG are encoded by libavcodec itself, so every build lists them.
    assertTrue(names.contains("FFV1"), names.toString());
    assertTrue(names.contains("Motion JPEG"), names.toString());
    for (Object name : names) {
      assertEquals(String.class, name.getClass());
      assertFalse(((String) name).isEmpty(), names.toString());
    }
    assertEquals(names.size(), new HashSet<>(names).size(), "each name once: " + names);
  }

  @Test
  void library_isLoadedFromTheJarIntoTheExtractionCache() {
    NativeLibrary.check();
    Path cache = Paths.get(System.getProperty(NativeLibrary.CACHE_PROPERTY)).toAbsolutePath();
    Path loaded = Paths.get(NativeLibrary.source()).toAbsolutePath();
    assertTrue(loaded.startsWith(cache), loaded + " is not under " + cache);
  }

  @Test
  void library_cacheGivenAsARelativePath_isUsedAsAnAbsoluteOne() throws Exception {
    // System.load refuses relative paths, so a relative cache folder must be made absolute.
    Method cacheRoot = NativeLibrary.class.getDeclaredMethod("cacheRoot");
    cacheRoot.setAccessible(true);
    String configured = System.getProperty(NativeLibrary.CACHE_PROPERTY);
    try {
      System.setProperty(NativeLibrary.CACHE_PROPERTY, "relative-cache");
      Path root = (Path) cacheRoot.invoke(null);
      assertTrue(root.isAbsolute(), root.toString());
      assertEquals(Paths.get("relative-cache").toAbsolutePath(), root);
    } finally {
      if (configured == null) {
        System.clearProperty(NativeLibrary.CACHE_PROPERTY);
      } else {
        System.setProperty(NativeLibrary.CACHE_PROPERTY, configured);
      }
    }
  }

  private static Map<String, Class<?>> fields(String... specs) {
    Map<String, Class<?>> result = new LinkedHashMap<>();
    for (String spec : specs) {
      String[] parts = spec.split(":");
      result.put(parts[0], parts.length > 1 ? int.class : long.class);
    }
    return result;
  }
}
