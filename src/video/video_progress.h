#pragma once
#include <chrono>
#include <ostream>

#include "machine/backend.h"
#include "video/video_encoder.h"

namespace kv {

// The line on a terminal while a replay is encoded as fast as it goes, rewritten in place:
// "video: 1234 frames, 41 % of the demo, 12.3 times real time" (the video's seconds written a
// second).
class VideoProgress final : public RunObserver {
  public:
    // `demoEnd`: the moment of the demo's last timed press, or 0 when it has none.
    VideoProgress(std::ostream& out, const VideoEncoder& encoder, int framesPerSecond,
                  VirtualNs demoEnd);

    VirtualNs nextLookAt() const override { return next_; }
    void lookAt(const Machine& m) override;
    // The last figures, and the end of the line.
    void finish(const Machine& m);

  private:
    void show(const Machine& m, bool done);

    std::ostream& out_;
    const VideoEncoder& encoder_;
    int fps_;
    VirtualNs demoEnd_;
    VirtualNs next_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown_ = start_;
};

}  // namespace kv
