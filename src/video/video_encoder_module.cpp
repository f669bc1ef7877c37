#include <string>

#include "host/program_module.h"
#include "video/video_encoder.h"

namespace kv {

namespace {

using OpenEncoder = VideoEncoder* (*)(const VideoRequest&, std::string&);

// The encoder and FFmpeg's libraries live in a module of their own, loaded only when a video
// is asked for: every other run starts without loading them. Kept loaded for the rest of the
// run: its encoder's threads and objects live as long.
OpenEncoder loadEncoder(std::string& error) {
    static OpenEncoder open = nullptr;
    static std::string failure;
    if (open == nullptr && failure.empty()) {
        open = reinterpret_cast<OpenEncoder>(
            openProgramModule("kelvotrane-video.so", "kvOpenVideoEncoder", failure));
        if (open == nullptr)
            failure = "--video: " + failure +
                      " (install the FFmpeg libraries the game was built with, or reinstall it)";
    }
    error = failure;
    return open;
}

}  // namespace

std::unique_ptr<VideoEncoder> VideoEncoder::open(const VideoRequest& request, std::string& error) {
    const OpenEncoder openEncoder = loadEncoder(error);
    if (openEncoder == nullptr) return nullptr;
    return std::unique_ptr<VideoEncoder>(openEncoder(request, error));
}

}  // namespace kv
