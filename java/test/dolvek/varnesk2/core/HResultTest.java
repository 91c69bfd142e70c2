package dolvek.varnesk2.core;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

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
}
