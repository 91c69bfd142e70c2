package dolvek.varnesk2.core;

import java.util.HashMap;
import java.util.Map;

/**
 * Names of the HRESULT status codes that the native side can answer, the same table as the
 * native layer's, so that a Java message names a failure the way a native log does.
 */
public final class HResult {
  public static final int S_OK = 0;
  public static final int S_FALSE = 1;
  public static final int E_NOTIMPL = 0x80004001;
  public static final int E_FAIL = 0x80004005;
  public static final int E_OUTOFMEMORY = 0x8007000E;

  private static final Map<Integer, String> NAMES = new HashMap<>();

  private static void named(int code, String name) {
    NAMES.put(code, name);
  }

  static {
    named(0x00000000, "S_OK");
    named(0x00000001, "S_FALSE");
    named(0x80004001, "E_NOTIMPL");
    named(0x80004002, "E_NOINTERFACE");
    named(0x80004003, "E_POINTER");
    named(0x80004004, "E_ABORT");
    named(0x80004005, "E_FAIL");
    named(0x8000FFFF, "E_UNEXPECTED");
    named(0x80070005, "E_ACCESSDENIED");
    named(0x80070006, "E_HANDLE");
    named(0x8007000E, "E_OUTOFMEMORY");
    named(0x80070057, "E_INVALIDARG");
    named(0x80040110, "CLASS_E_NOAGGREGATION");
    named(0x80040154, "REGDB_E_CLASSNOTREG");
    named(0x800401F0, "CO_E_NOTINITIALIZED");
    named(0x80010106, "RPC_E_CHANGED_MODE");
    named(0x800401E3, "MK_E_UNAVAILABLE");
    named(0x800401E5, "MK_E_NOOBJECT");
    named(0x800401ED, "MK_E_NOSTORAGE");
    named(0x000401E7, "MK_S_MONIKERALREADYREGISTERED");
    named(0x80040200, "VFW_E_INVALIDMEDIATYPE");
    named(0x80040201, "VFW_E_INVALIDSUBTYPE");
    named(0x80040202, "VFW_E_NEED_OWNER");
    named(0x80040203, "VFW_E_ENUM_OUT_OF_SYNC");
    named(0x80040204, "VFW_E_ALREADY_CONNECTED");
    named(0x80040205, "VFW_E_FILTER_ACTIVE");
    named(0x80040206, "VFW_E_NO_TYPES");
    named(0x80040207, "VFW_E_NO_ACCEPTABLE_TYPES");
    named(0x80040208, "VFW_E_INVALID_DIRECTION");
    named(0x80040209, "VFW_E_NOT_CONNECTED");
    named(0x8004020A, "VFW_E_NO_ALLOCATOR");
    named(0x8004020B, "VFW_E_RUNTIME_ERROR");
    named(0x8004020C, "VFW_E_BUFFER_NOTSET");
    named(0x8004020D, "VFW_E_BUFFER_OVERFLOW");
    named(0x8004020E, "VFW_E_BADALIGN");
    named(0x8004020F, "VFW_E_ALREADY_COMMITTED");
    named(0x80040210, "VFW_E_BUFFERS_OUTSTANDING");
    named(0x80040211, "VFW_E_NOT_COMMITTED");
    named(0x80040212, "VFW_E_SIZENOTSET");
    named(0x80040213, "VFW_E_NO_CLOCK");
    named(0x80040214, "VFW_E_NO_SINK");
    named(0x80040215, "VFW_E_NO_INTERFACE");
    named(0x80040216, "VFW_E_NOT_FOUND");
    named(0x80040217, "VFW_E_CANNOT_CONNECT");
    named(0x80040218, "VFW_E_CANNOT_RENDER");
    named(0x80040219, "VFW_E_CHANGING_FORMAT");
    named(0x80040223, "VFW_E_STATE_CHANGED");
    named(0x80040224, "VFW_E_NOT_STOPPED");
    named(0x80040225, "VFW_E_NOT_PAUSED");
    named(0x80040226, "VFW_E_NOT_RUNNING");
    named(0x80040227, "VFW_E_WRONG_STATE");
    named(0x80040228, "VFW_E_START_TIME_AFTER_END");
    named(0x80040229, "VFW_E_INVALID_RECT");
    named(0x8004022A, "VFW_E_TYPE_NOT_ACCEPTED");
    named(0x8004022B, "VFW_E_SAMPLE_REJECTED");
    named(0x8004022C, "VFW_E_SAMPLE_REJECTED_EOS");
    named(0x8004022D, "VFW_E_DUPLICATE_NAME");
    named(0x0004022D, "VFW_S_DUPLICATE_NAME");
    named(0x8004022E, "VFW_E_TIMEOUT");
    named(0x8004022F, "VFW_E_INVALID_FILE_FORMAT");
    named(0x80040230, "VFW_E_ENUM_OUT_OF_RANGE");
    named(0x80040231, "VFW_E_CIRCULAR_GRAPH");
    named(0x00040237, "VFW_S_STATE_INTERMEDIATE");
    named(0x80040240, "VFW_E_UNKNOWN_FILE_TYPE");
    named(0x80040241, "VFW_E_CANNOT_LOAD_SOURCE_FILTER");
    named(0x00040242, "VFW_S_PARTIAL_RENDER");
    named(0x80040243, "VFW_E_FILE_TOO_SHORT");
    named(0x80040244, "VFW_E_INVALID_FILE_VERSION");
    named(0x80040247, "VFW_E_INVALID_CLSID");
    named(0x80040248, "VFW_E_INVALID_MEDIA_TYPE");
    named(0x80040249, "VFW_E_SAMPLE_TIME_NOT_SET");
    named(0x80040251, "VFW_E_MEDIA_TIME_NOT_SET");
    named(0x80040252, "VFW_E_NO_TIME_FORMAT_SET");
    named(0x80040255, "VFW_E_NO_DECOMPRESSOR");
    named(0x8004025D, "VFW_E_UNSUPPORTED_VIDEO");
    named(0x8004025F, "VFW_E_NOT_IN_GRAPH");
    named(0x80040261, "VFW_E_NO_TIME_FORMAT");
    named(0x80040264, "VFW_E_BUFFER_UNDERFLOW");
    named(0x80040265, "VFW_E_UNSUPPORTED_STREAM");
    named(0x00040268, "VFW_S_CANT_CUE");
    named(0x00040270, "VFW_S_NO_STOP_TIME");
    named(0x00040103, "VFW_S_NO_MORE_ITEMS");
    named(0x80070002, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)");
    named(0x80070003, "HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)");
    named(0x8007007B, "HRESULT_FROM_WIN32(ERROR_INVALID_NAME)");
  }

  private HResult() {}

  /** True for a failure code (negative), false for S_OK and the other success codes. */
  public static boolean failed(int code) {
    return code < 0;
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
