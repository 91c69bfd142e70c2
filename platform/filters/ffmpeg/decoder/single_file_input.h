// SingleFileInput: the input a demuxer may open for one movie, its own file and nothing else.
//
// Some demuxers open further files that the file they read names: playlists, manifests, files
// that refer to others. A movie from anywhere could then make the reader open, decode and hand
// out any file on the machine that the process may read, or itself again without end. Two
// guards keep a movie to its own file:
//   - most demuxers open every input through their context's io_open callback, nested demuxers
//     included (they share the context's opaque pointer); this one lets the movie's own URL
//     through once and refuses everything after it;
//   - demuxers whose whole input is a list of other files are refused by name before they read
//     anything (ReadsOtherFiles), since some of them open their files without the callback.
//
// Ownership: the caller keeps the SingleFileInput alive for as long as the format context it was
// attached to. Not thread-safe; a demuxer opens its inputs on the thread that calls it.
#pragma once

#include <string>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVInputFormat;

namespace ffmpeg {

// Whether format's input is a list of other files to read (playlists, manifests, compositions).
bool ReadsOtherFiles(const AVInputFormat* format);

class SingleFileInput {
 public:
  // Starts over for a new context that will read url: nothing opened, nothing refused.
  void Reset(const std::string& url);
  // Installs the callback on a context that avformat_open_input has not opened yet.
  void Attach(AVFormatContext* context);
  // Whether the demuxer asked for an input other than the movie's own file.
  bool refused() const { return refused_; }

 private:
  static int Open(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options);

  std::string url_;
  bool opened_ = false;
  bool refused_ = false;
};

}  // namespace ffmpeg
