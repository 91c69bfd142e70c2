package dolvek.varnesk2.core;

import java.io.IOException;

/**
 * A failure status (a negative HRESULT) answered by the native side, with its code and the code's
 * name, for instance "open movie failed: VFW_E_UNKNOWN_FILE_TYPE (0x80040240)".
 */
public class HResultException extends IOException {
  private static final long serialVersionUID = 1L;

  private final int code;

  public HResultException(int code, String operation) {
    super(operation + " failed: " + describe(code));
    this.code = code;
  }

  /** The HRESULT as the native side answered it. */
  public int code() {
    return code;
  }

  /** The code's symbolic name, or "0x" and its eight hexadecimal digits. */
  public String codeName() {
    return HResult.toString(code);
  }

  private static String describe(int code) {
    String name = HResult.name(code);
    String hex = String.format("0x%08x", code);
    return name != null ? name + " (" + hex + ")" : hex;
  }
}
