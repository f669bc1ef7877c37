#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "video/video_format.h"
#include "video/video_sink.h"

namespace kv {

struct VideoRequest {
    std::string path;
    VideoFormat format = VideoFormat::Mp4;
    int scale = kDefaultVideoScale;       // the picture scale * 320 by scale * 240
    std::function<void()> beforeWaiting;  // as for OutputTarget
};

// Writes a video file as its frames come, on a thread of its own (its encoders' threads too) at
// a lower priority than the game's, under a temporary name beside the one asked for; only
// finish(true) puts it in place. A picture handed over after the encoding failed ends the run
// with ProgramExit, so a long run does not go on for nothing.
class VideoEncoder : public VideoSink {
  public:
    // The encoders and the temporary file, or null with one line for the user in `error`
    // (no encoder for the format, a folder that cannot be written, a build without FFmpeg).
    static std::unique_ptr<VideoEncoder> open(const VideoRequest& request, std::string& error);

    // Writes out what is left and puts the file in place when `keep`, else removes it.
    // Returns the line for the user when the file could not be written, or the empty text.
    virtual std::string finish(bool keep) = 0;
    // Frames encoded so far; read from any thread.
    virtual std::uint64_t framesWritten() const = 0;
};

}  // namespace kv
