#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "video/video_encoder.h"

// Where the encoder module is installed, relative to the program's folder; empty in the build
// folder, where it lies beside the program.
#ifndef KV_MODULE_FROM_PROGRAM
#define KV_MODULE_FROM_PROGRAM ""
#endif

namespace kv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "kelvotrane-video.so";

using OpenEncoder = VideoEncoder* (*)(const VideoRequest&, std::string&);

// The encoder and FFmpeg's libraries live in a module of their own, loaded only when a video
// is asked for: every other run starts without loading them. It is looked for only beside the
// program, by the program's own path, never by a search path the environment can change.
OpenEncoder loadEncoder(std::string& error) {
    static OpenEncoder open = nullptr;
    static std::string failure;
    if (open != nullptr || !failure.empty()) {
        error = failure;
        return open;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) {
        failure = "--video: cannot find the program's own folder to load " +
                  std::string(kModuleName) + " from";
        error = failure;
        return nullptr;
    }
    const fs::path folder = self.parent_path();
    const fs::path installed = (folder / KV_MODULE_FROM_PROGRAM / kModuleName).lexically_normal();
    const fs::path beside = folder / kModuleName;
    const fs::path path = fs::exists(installed, ec) ? installed : beside;
    // Kept loaded for the rest of the run: its encoder's threads and objects live as long.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr)
        open = reinterpret_cast<OpenEncoder>(::dlsym(module, "kvOpenVideoEncoder"));
    if (open == nullptr) {
        const char* why = ::dlerror();
        failure = "--video: cannot load the video encoder " + path.string() + ": " +
                  (why != nullptr ? why : "it has no encoder") +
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
