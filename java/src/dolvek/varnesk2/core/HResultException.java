package dolvek.varnesk2.core;

import java.io.IOException;

/**
 * A failure status (a negative HRESULT) answered by the native side, with its code, the code's
 * name from the one status-code table both sides share (see {@link HResult}), the operation
 * that failed and the file it worked on, for instance
 * "open /data/clip.mp4 failed: VFW_E_UNKNOWN_FILE_TYPE (0x80040240)".
 */
public class HResultException extends IOException {
  private static final long serialVersionUID = 1L;

  private final int code;
  private final String operation;
  private final String file;

  /** A failure of {@code operation}, which names what it worked on itself if anything. */
  public HResultException(int code, String operation) {
    super(operation + " failed: " + describe(code));
    this.code = code;
    this.operation = operation;
    this.file = null;
  }

  /**
   * A failure of {@code operation} on {@code file}; the message reads "operation file failed:
   * NAME (0x...)", so operations read like "open" or "grab frame 7 of".
   */
  public HResultException(int code, String operation, String file) {
    super(operation + " " + file + " failed: " + describe(code));
    this.code = code;
    this.operation = operation;
    this.file = file;
  }

  /** The HRESULT as the native side answered it. */
  public int code() {
    return code;
  }

  /** The code's symbolic name, or "0x" and its eight hexadecimal digits. */
  public String codeName() {
    return HResult.toString(code);
  }

  /** The operation that failed, as given to the constructor. */
  public String operation() {
    return operation;
  }

  /** The file the operation worked on, or null when none was given. */
  public String file() {
    return file;
  }

  private static String describe(int code) {
    String name = HResult.name(code);
    String hex = String.format("0x%08x", code);
    return name != null ? name + " (" + hex + ")" : hex;
  }
}
