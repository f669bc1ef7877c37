#pragma once
#include <chrono>
#include <cstdint>
#include <ostream>

#include "machine/backend.h"
#include "video/video_encoder.h"

namespace kv {

// Where a demo ends: the moment of its last timed press and the frame of its last frame press
// (0: none of that kind).
struct DemoEnd {
    VirtualNs at = 0;
    std::uint64_t frame = 0;
};

// The line on a terminal while a replay is encoded as fast as it goes, rewritten in place:
// "video: 1234 frames, 41 % of the demo, 12.3 times real time" (the video's seconds written a
// second).
class VideoProgress final : public RunObserver {
  public:
    // `demoEnd`: where the demo replayed ends; nothing of it for a run without one.
    VideoProgress(std::ostream& out, const VideoEncoder& encoder, int framesPerSecond,
                  DemoEnd demoEnd);

    VirtualNs nextLookAt() const override { return next_; }
    void lookAt(const Machine& m) override;
    // The last figures, and the end of the line.
    void finish(const Machine& m);

  private:
    void show(const Machine& m, bool done);

    std::ostream& out_;
    const VideoEncoder& encoder_;
    int fps_;
    DemoEnd demoEnd_;
    VirtualNs next_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown_ = start_;
};

}  // namespace kv
