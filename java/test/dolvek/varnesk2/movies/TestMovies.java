// The table of movies the reader is tested on: one line per codec, container or oddity, each
// small enough that the whole table is made in seconds.
package dolvek.varnesk2.movies;

import java.util.List;

public final class TestMovies {
  private TestMovies() {}

  public static final MovieRecipe H264_BFRAMES = MovieRecipe.builder("h264-bframes", "mp4",
      "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-bf", "3", "-g", "12",
      "-pix_fmt", "yuv420p").frames(40).build();
  public static final MovieRecipe HEVC = MovieRecipe.builder("hevc", "mp4",
      "-c:v", "libx265", "-preset", "ultrafast", "-crf", "16", "-x265-params", "log-level=error:keyint=10",
      "-pix_fmt", "yuv420p", "-tag:v", "hvc1").build();
  public static final MovieRecipe VP9 = MovieRecipe.builder("vp9", "webm",
      "-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-deadline", "realtime", "-cpu-used", "8",
      "-g", "10", "-pix_fmt", "yuv420p").build();
  public static final MovieRecipe VP8 = MovieRecipe.builder("vp8", "webm",
      "-c:v", "libvpx", "-crf", "8", "-b:v", "2M", "-deadline", "realtime", "-cpu-used", "8",
      "-g", "10", "-pix_fmt", "yuv420p").build();
  public static final MovieRecipe MJPEG_AVI = MovieRecipe.builder("mjpeg", "avi",
      "-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p").build();
  public static final MovieRecipe RAW_BGRA_AVI = MovieRecipe.builder("raw-bgra", "avi",
      "-c:v", "rawvideo", "-pix_fmt", "bgra").frames(12).alpha().lossless().build();
  public static final MovieRecipe QTRLE_ALPHA = MovieRecipe.builder("qtrle-alpha", "mov",
      "-c:v", "qtrle", "-pix_fmt", "argb").frames(20).alpha().lossless().build();
  public static final MovieRecipe PRORES_4444 = MovieRecipe.builder("prores-4444", "mov",
      "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le")
      .frames(12).alpha().build();
  public static final MovieRecipe MPEG2_TS = MovieRecipe.builder("mpeg2", "ts",
      "-c:v", "mpeg2video", "-q:v", "2", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p").build();
  public static final MovieRecipe MPEG2_PS = MovieRecipe.builder("mpeg2-ps", "mpg",
      "-c:v", "mpeg2video", "-q:v", "2", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p").build();
  public static final MovieRecipe H264_PS = MovieRecipe.builder("h264-ps", "mpg",
      "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-bf", "3", "-g", "12",
      "-pix_fmt", "yuv420p").build();
  public static final MovieRecipe MPEG4_BFRAMES_AVI = MovieRecipe.builder("mpeg4-bframes", "avi",
      "-c:v", "mpeg4", "-q:v", "2", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p").build();
  public static final MovieRecipe ODD_SIZE = MovieRecipe.builder("odd-321x241", "webm",
      "-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-deadline", "realtime", "-cpu-used", "8",
      "-pix_fmt", "yuv420p").size(321, 241).frames(10).build();
  public static final MovieRecipe ONE_PIXEL = MovieRecipe.builder("one-pixel", "avi",
      "-c:v", "rawvideo", "-pix_fmt", "bgra").size(1, 1).frames(10).lossless().build();
  public static final MovieRecipe NTSC_RATE = MovieRecipe.builder("ntsc-29.97", "mp4",
      "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-bf", "2", "-pix_fmt", "yuv420p")
      .rate(30000, 1001).build();
  public static final MovieRecipe WITH_AUDIO = MovieRecipe.builder("with-audio", "mp4",
      "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p")
      .audio().build();

  /** Every line of the codec table. */
  public static List<MovieRecipe> all() {
    return List.of(H264_BFRAMES, HEVC, VP9, VP8, MJPEG_AVI, RAW_BGRA_AVI, QTRLE_ALPHA,
        PRORES_4444, MPEG2_TS, MPEG2_PS, H264_PS, MPEG4_BFRAMES_AVI, ODD_SIZE, ONE_PIXEL, NTSC_RATE,
        WITH_AUDIO);
  }
}
