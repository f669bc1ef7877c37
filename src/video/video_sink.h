#pragma once
#include <cstdint>
#include <span>

namespace kv {

// Where the frames of a video go, in order: the encoder, or a test's collector.
class VideoSink {
  public:
    virtual ~VideoSink() = default;
    // The next frame's picture: the 320 x 200 colour numbers of the screen at its moment.
    virtual void picture(std::span<const std::uint8_t> pixels) = 0;
    // The next samples of the sound track (mono, kVideoSampleRate a second).
    virtual void sound(std::span<const float> samples) = 0;
};

}  // namespace kv
