package dolvek.varnesk2.core;

import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * Names of the HRESULT status codes that the native side can answer. The table is written by the
 * build from the native layer's own (platform/com/hresult.cpp), so there is one table for both
 * sides: a Java message names a failure exactly as a native log does, and every exception of the
 * library ({@link HResultException}) takes its name from here.
 */
public final class HResult {
  public static final int S_OK = 0;
  public static final int S_FALSE = 1;
  public static final int E_NOTIMPL = 0x80004001;
  public static final int E_FAIL = 0x80004005;
  public static final int E_OUTOFMEMORY = 0x8007000E;

  private static final Map<Integer, String> NAMES = new LinkedHashMap<>();

  static {
    for (int i = 0; i < HResultNames.CODES.length; i++) {
      NAMES.put(HResultNames.CODES[i], HResultNames.NAMES[i]);
    }
  }

  private HResult() {}

  /** True for a failure code (negative), false for S_OK and the other success codes. */
  public static boolean failed(int code) {
    return code < 0;
  }

  /**
   * Every code of the table with its name, in the table's order, success codes included. The
   * map cannot be modified.
   */
  public static Map<Integer, String> all() {
    return Collections.unmodifiableMap(NAMES);
  }

  /** The code's symbolic name, such as "VFW_E_NOT_FOUND", or null when the table has none. */
  public static String name(int code) {
    return NAMES.get(code);
  }

  /** The name when known, otherwise "0x" and eight lower-case hexadecimal digits. */
  public static String toString(int code) {
    String name = NAMES.get(code);
    return name != null ? name : String.format("0x%08x", code);
  }

  /** Throws an {@link HResultException} for a failure code; returns success codes unchanged. */
  public static int check(int code, String operation) throws HResultException {
    if (failed(code)) {
      throw new HResultException(code, operation);
    }
    return code;
  }
}
