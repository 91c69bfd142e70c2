package dolvek.varnesk2.core;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Locale;

/**
 * Loads libvarnesk2 once per class loader, from the first of these places that has it:
 *
 * <ol>
 *   <li>the file named by the system property {@value #PATH_PROPERTY};
 *   <li>a directory of {@code java.library.path};
 *   <li>the jar's resource {@code native/<os>-<arch>/libvarnesk2.so}, extracted into a versioned
 *       directory under {@value #CACHE_PROPERTY} (default: {@code java.io.tmpdir}/varnesk2-user),
 *       checked against the resource's SHA-256 before it is loaded.
 * </ol>
 *
 * <p>With {@value #EMBEDDED_PROPERTY}=true nothing is loaded: the host process links the native
 * methods itself and has registered them with the virtual machine.
 *
 * <p>{@link #load()} never throws: the classes with native methods call it from their static
 * initialiser, and a failure is kept and reported by {@link #check()} on first use.
 */
public final class NativeLibrary {
  public static final String PATH_PROPERTY = "varnesk2.library.path";
  public static final String CACHE_PROPERTY = "varnesk2.library.cache";
  public static final String EMBEDDED_PROPERTY = "varnesk2.library.embedded";

  static final String LIBRARY_NAME = "varnesk2";
  // What one read of the library takes while hashing it.
  private static final int STREAM_CHUNK = 64 * 1024;

  private static boolean attempted;
  private static String source;
  private static Throwable error;

  private NativeLibrary() {}

  /** Loads the library unless that was tried already; a failure is kept, not thrown. */
  public static synchronized void load() {
    if (attempted) {
      return;
    }
    attempted = true;
    try {
      source = loadFromFirstPlace();
    } catch (Exception | LinkageError e) {
      error = e;
    }
  }

  /** Throws the kept load failure, if there was one, as an UnsatisfiedLinkError. */
  public static void check() {
    load();
    Throwable failure;
    synchronized (NativeLibrary.class) {
      failure = error;
    }
    if (failure != null) {
      UnsatisfiedLinkError e =
          new UnsatisfiedLinkError("libvarnesk2 could not be loaded: " + failure.getMessage());
      e.initCause(failure);
      throw e;
    }
  }

  /** Where the library came from ("embedded", a file path), or null before a successful load. */
  public static synchronized String source() {
    return source;
  }

  /** The resource that holds the library for this machine, such as native/linux-x86_64/libvarnesk2.so. */
  static String resourceName() {
    return "native/" + platform() + "/" + System.mapLibraryName(LIBRARY_NAME);
  }

  private static String loadFromFirstPlace() throws IOException {
    if (Boolean.getBoolean(EMBEDDED_PROPERTY)) {
      return "embedded";
    }
    String explicit = System.getProperty(PATH_PROPERTY);
    if (explicit != null && !explicit.isEmpty()) {
      String path = Paths.get(explicit).toAbsolutePath().toString();
      System.load(path);
      return path;
    }
    String onLibraryPath = findOnLibraryPath();
    if (onLibraryPath != null) {
      System.loadLibrary(LIBRARY_NAME);
      return onLibraryPath;
    }
    URL resource = NativeLibrary.class.getClassLoader().getResource(resourceName());
    if (resource == null) {
      throw new IOException("no " + System.mapLibraryName(LIBRARY_NAME) + " in " + PATH_PROPERTY
          + ", on java.library.path or as resource " + resourceName());
    }
    Path extracted = extract(resource, cacheRoot());
    System.load(extracted.toString());
    return extracted.toString();
  }

  private static String findOnLibraryPath() {
    String path = System.getProperty("java.library.path", "");
    for (String dir : path.split(File.pathSeparator)) {
      if (dir.isEmpty()) {
        continue;
      }
      File candidate = new File(dir, System.mapLibraryName(LIBRARY_NAME));
      if (candidate.isFile()) {
        return candidate.getAbsolutePath();
      }
    }
    return null;
  }

  private static Path cacheRoot() {
    String configured = System.getProperty(CACHE_PROPERTY);
    // Absolute, since System.load takes no relative path.
    if (configured != null && !configured.isEmpty()) {
      return Paths.get(configured).toAbsolutePath();
    }
    return Paths.get(System.getProperty("java.io.tmpdir"),
        "varnesk2-" + System.getProperty("user.name", "user")).toAbsolutePath();
  }

  /**
   * Copies the resource to {@code cacheRoot/<version>-<digest>/libvarnesk2.so} unless a file with
   * the same SHA-256 is there already, and returns its path. The copy is written to a temporary
   * file and moved into place, so processes extracting at once never load a half-written file.
   *
   * <p>The resource and the copy are hashed and copied as streams, a small buffer at a time: read
   * whole, the library (megabytes with its debugging sections) cost every process that loads it
   * a heap array of its size for each read and, through the file channel's cache of direct
   * buffers, as much native memory again for the rest of the process's life.
   */
  static Path extract(URL resource, Path cacheRoot) throws IOException {
    String digest;
    try (InputStream in = resource.openStream()) {
      digest = sha256(in);
    }
    Path dir = cacheRoot.resolve(version() + "-" + digest.substring(0, 16));
    Path target = dir.resolve(System.mapLibraryName(LIBRARY_NAME));
    if (Files.isRegularFile(target) && digest.equals(sha256(target))) {
      return target;
    }
    createPrivateDirectories(dir);
    Path temporary = Files.createTempFile(dir, "extract-", ".tmp");
    try {
      try (InputStream in = resource.openStream()) {
        Files.copy(in, temporary, StandardCopyOption.REPLACE_EXISTING);
      }
      Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING,
          StandardCopyOption.ATOMIC_MOVE);
    } finally {
      Files.deleteIfExists(temporary);
    }
    if (!digest.equals(sha256(target))) {
      throw new IOException("extracted library " + target + " does not match the jar's copy");
    }
    return target;
  }

  private static void createPrivateDirectories(Path dir) throws IOException {
    Path parent = dir.getParent();
    if (parent != null && !Files.isDirectory(parent)) {
      createPrivateDirectories(parent);
    }
    if (Files.isDirectory(dir)) {
      return;
    }
    try {
      if (dir.getFileSystem().supportedFileAttributeViews().contains("posix")) {
        Files.createDirectory(dir,
            PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
      } else {
        Files.createDirectory(dir);
      }
    } catch (FileAlreadyExistsException raced) {
      // another process made it in the meantime
    }
  }

  private static String version() {
    String version = NativeLibrary.class.getPackage().getImplementationVersion();
    return version != null ? version : "dev";
  }

  private static String platform() {
    String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
    String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
    if (os.startsWith("linux")) {
      os = "linux";
    } else if (os.startsWith("windows")) {
      os = "windows";
    } else if (os.startsWith("mac")) {
      os = "macos";
    }
    if (arch.equals("amd64") || arch.equals("x86_64")) {
      arch = "x86_64";
    } else if (arch.equals("aarch64") || arch.equals("arm64")) {
      arch = "aarch64";
    }
    return os + "-" + arch;
  }

  private static String sha256(Path file) throws IOException {
    try (InputStream in = Files.newInputStream(file)) {
      return sha256(in);
    }
  }

  /** The SHA-256 of what is left in the stream, in lower-case hex; reads it to its end. */
  static String sha256(InputStream in) throws IOException {
    MessageDigest digest;
    try {
      digest = MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException("SHA-256 is missing from this Java runtime", e);
    }
    byte[] chunk = new byte[STREAM_CHUNK];
    for (int n; (n = in.read(chunk)) >= 0; ) {
      digest.update(chunk, 0, n);
    }
    StringBuilder hex = new StringBuilder(64);
    for (byte b : digest.digest()) {
      hex.append(String.format("%02x", b & 0xff));
    }
    return hex.toString();
  }
}
