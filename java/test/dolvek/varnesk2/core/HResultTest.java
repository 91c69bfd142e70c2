package dolvek.varnesk2.core;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The Java side names status codes as the native side does. */
class HResultTest {
  @ParameterizedTest
  @CsvSource({
    "0x00000000, S_OK",
    "0x80004001, E_NOTIMPL",
    "0x80040240, VFW_E_UNKNOWN_FILE_TYPE",
    "0x80070002, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)",
    "0x00040237, VFW_S_STATE_INTERMEDIATE",
    "0x8badf00d, 0x8badf00d",
  })
  void toString_namesKnownCodesAndPrintsOthersInHex(String hex, String expected) {
    assertEquals(expected, HResult.toString(Integer.parseUnsignedInt(hex.substring(2), 16)));
  }

  @Test
  void check_throwsForFailuresWithCodeAndName() {
    assertEquals(HResult.S_FALSE, assertDoesNotThrow(() -> HResult.check(HResult.S_FALSE, "step")));
    HResultException e = assertThrows(HResultException.class,
        () -> HResult.check(0x80040216, "open movie"));
    assertEquals(0x80040216, e.code());
    assertEquals("VFW_E_NOT_FOUND", e.codeName());
    assertEquals("open movie failed: VFW_E_NOT_FOUND (0x80040216)", e.getMessage());
  }

  /** Reads the native name table and the codes' values from the layer's sources. */
  @Test
  void table_matchesTheNativeLayersTable() throws Exception {
    String sourceDir = System.getProperty("varnesk2.source.dir");
    assertNotNull(sourceDir, "varnesk2.source.dir is set by the build");
    Path com = Paths.get(sourceDir, "platform", "com");
    String header = Files.readString(com.resolve("hresult.h"));
    String table = Files.readString(com.resolve("hresult.cpp"));

    Map<String, Integer> values = new HashMap<>();
    Matcher code = Pattern.compile(
        "constexpr HRESULT (\\w+) = (?:MakeHresult\\((0x[0-9A-Fa-f]+)\\)|(\\d+));").matcher(header);
    while (code.find()) {
      String literal = code.group(2) != null ? code.group(2).substring(2) : code.group(3);
      values.put(code.group(1), Integer.parseUnsignedInt(literal, code.group(2) != null ? 16 : 10));
    }
    Matcher win32 = Pattern.compile("constexpr uint32_t (ERROR_\\w+) = (\\d+);").matcher(header);
    while (win32.find()) {
      values.put("HresultFromWin32(" + win32.group(1) + ")",
          (Integer.parseInt(win32.group(2)) & 0xFFFF) | 0x80070000);
    }

    Matcher entry = Pattern.compile("\\{(\\w+|HresultFromWin32\\(\\w+\\)), \"([^\"]+)\"\\}")
        .matcher(table);
    int entries = 0;
    while (entry.find()) {
      Integer value = values.get(entry.group(1));
      assertNotNull(value, "value of " + entry.group(1));
      assertEquals(entry.group(2), HResult.name(value), String.format("name of 0x%08x", value));
      entries++;
    }
    assertTrue(entries > 0, "the native table was found");
  }
}
