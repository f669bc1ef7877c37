#include "video/video_encoder.h"

namespace kv {

// The build found no FFmpeg libraries: the rest of the game is as it was.
std::unique_ptr<VideoEncoder> VideoEncoder::open(const VideoRequest&, std::string& error) {
    error =
        "--video: this kelvotrane was built without FFmpeg's libraries, so it writes no videos "
        "(install libavformat-dev libavcodec-dev libswresample-dev libavutil-dev and build it "
        "again)";
    return nullptr;
}

}  // namespace kv
