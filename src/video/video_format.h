#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kv {

enum class VideoFormat { Mp4, Webm, Gif };

struct VideoFormatInfo {
    VideoFormat format;
    std::string_view extension;  // with its dot
    std::string_view what;       // what the file holds, for the user
    // GIF counts delays in hundredths of a second: 50 frames a second is the nearest rate it
    // holds exactly (at 60, browsers would show the one-hundredth frames for a tenth).
    int framesPerSecond;
    bool sound;
};

inline constexpr int kVideoSampleRate = 48000;
inline constexpr int kMinVideoScale = 1;
inline constexpr int kMaxVideoScale = 6;
inline constexpr int kDefaultVideoScale = 3;  // 960 x 720

// The format a file name asks for by its extension (in any letter case), if the game writes it.
std::optional<VideoFormat> videoFormatOf(std::string_view path);
const VideoFormatInfo& videoFormatInfo(VideoFormat format);
// ".mp4 (what it holds), ..." of every format.
std::string videoFormatList();

}  // namespace kv
