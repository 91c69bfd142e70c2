package dolvek.varnesk2.tools;

import dolvek.varnesk2.core.DSMovieOutputGraph;
import dolvek.varnesk2.core.HResult;
import dolvek.varnesk2.core.NativeLibrary;
import java.lang.reflect.Method;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The command-line demo: loads the native library (from the jar unless told otherwise), reads a
 * movie it makes (see {@link ReadingDemo}; PNG files go to the directory given as the first
 * argument, "demo-output" by default), writes and reads back a generated animation in the same
 * directory (see {@link WritingDemo}), then calls the writer's native methods once on fresh
 * objects, printing what each answered. Those are package-private, so the demo reaches them by
 * reflection.
 */
public final class Demo {
  private Demo() {}

  public static void main(String[] args) throws Exception {
    NativeLibrary.check();
    System.out.println("libvarnesk2 loaded from " + NativeLibrary.source());
    Path outDir = Path.of(args.length > 0 ? args[0] : "demo-output").toAbsolutePath();
    ReadingDemo.run(outDir);
    WritingDemo.run(outDir);
    callEachNativeMethod(outDir);
  }

  static void callEachNativeMethod(Path outDir) throws Exception {
    DSMovieOutputGraph writer = new DSMovieOutputGraph();
    int writerInit = report("DSMovieOutputGraph.nativeInit", call(writer, "nativeInit",
        new Class<?>[] {String.class, int.class, int.class, long.class, boolean.class, String.class},
        outDir.resolve("native-calls.avi").toString(), 64, 48, 400000L, false, null));
    // A frame goes only to a writer that is ready, or one whose native side is not built yet
    // (E_NOTIMPL: its nativePutPixels touches nothing either).
    if (!HResult.failed(writerInit) || writerInit == HResult.E_NOTIMPL) {
      report("DSMovieOutputGraph.nativePutPixels", call(writer, "nativePutPixels",
          new Class<?>[] {int[].class}, (Object) new int[64 * 48]));
    } else {
      System.out.println("DSMovieOutputGraph.nativePutPixels: not called, the writer is not ready");
    }
    call(writer, "nativeRelease", new Class<?>[0]);
    System.out.println("DSMovieOutputGraph.nativeRelease: returned");

    List<String> names = new ArrayList<>();
    call(null, DSMovieOutputGraph.class, "nativeGetVideoCompressorNames",
        new Class<?>[] {List.class}, names);
    System.out.println("DSMovieOutputGraph.nativeGetVideoCompressorNames: " + names);
  }

  private static int report(String method, Object result) {
    int code = (Integer) result;
    System.out.println(method + ": " + HResult.toString(code) + String.format(" (0x%08x)", code));
    return code;
  }

  private static Object call(Object target, String name, Class<?>[] types, Object... args)
      throws Exception {
    return call(target, target.getClass(), name, types, args);
  }

  private static Object call(Object target, Class<?> type, String name, Class<?>[] types,
      Object... args) throws Exception {
    Method method = type.getDeclaredMethod(name, types);
    method.setAccessible(true);
    return method.invoke(target, args);
  }
}
