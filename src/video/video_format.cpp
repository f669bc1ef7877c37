/*
 * Ties a file name's extension to a video format through one constant table, which the lookup by
 * path, the lookup by enum value and the printed list all read.
 */
#include "video/video_format.h"

#include <algorithm>
#include <cctype>

namespace kv {

namespace {

// Rows must stay in the order of the VideoFormat enumerators, since videoFormatInfo uses the
// enum's value as the index.
constexpr VideoFormatInfo kFormats[] = {
    {VideoFormat::Mp4, ".mp4", "H.264 with AAC sound", 60, true},
    {VideoFormat::Webm, ".webm", "VP9 with Opus sound", 60, true},
    {VideoFormat::Gif, ".gif", "the sixteen colours, looping, no sound", 50, false},
};

bool endsWithFolded(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          // tolower is undefined for negative values other than EOF, which a plain
                          // char can hold, hence the casts.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

std::optional<VideoFormat> videoFormatOf(std::string_view path) {
    // Cutting the folders off first makes the length test see the bare name: "clips/a.MP4" gives
    // Mp4, but "clips/.mp4" gives nullopt.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const VideoFormatInfo& f : kFormats)
        if (name.size() > f.extension.size() && endsWithFolded(name, f.extension)) return f.format;
    return std::nullopt;
}

const VideoFormatInfo& videoFormatInfo(VideoFormat format) {
    return kFormats[static_cast<int>(format)];
}

std::string videoFormatList() {
    std::string list;
    for (const VideoFormatInfo& f : kFormats) {
        if (!list.empty()) list += ", ";
        list += f.extension;
        list += " (";
        list += f.what;
        list += ')';
    }
    return list;
}

}  // namespace kv
