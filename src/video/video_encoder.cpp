/*
 * Encodes the game's pictures and sound into a video file with FFmpeg, on a thread of its own. The
 * caller's thread copies pictures and samples into one queue; the worker scales and converts them,
 * encodes them and hands the packets to the muxer, which writes through callbacks to the output's
 * file descriptor. `start` has to succeed before anything is queued, and `finish` ends the worker
 * and decides whether the file is kept. A failure on the worker is stored and reaches the caller
 * at its next picture or at `finish`.
 */
#include "video/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "host/picture_scaler.h"
#include "machine/machine.h"
#include "machine/palette.h"
#include "machine/program.h"
#include "records/output_file.h"

namespace kv {

namespace {

using Picture = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

// Pictures waiting for the encoder at most: five seconds of a window's play, enough to ride out
// a slow stretch, and a bound on the memory a fast replay can take.
constexpr std::size_t kMostQueued = 300;
// The encoder's own threads: enough for its speed, few enough for a shared machine.
constexpr unsigned kMostThreads = 8;
constexpr int kIoBufferBytes = 1 << 16;

// FFmpeg 6.1 made the written buffer const.
#if defined(FF_API_AVIO_WRITE_NONCONST) && !FF_API_AVIO_WRITE_NONCONST
using WrittenBytes = const std::uint8_t*;
#else
using WrittenBytes = std::uint8_t*;
#endif

// FFmpeg fills in a generic text even for a code it does not know, so the result can be shown as
// it is.
std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// What a format is made of: its muxer and the encoders that do its codecs well. The codecs'
// other encoders in an FFmpeg build need hardware this game cannot count on.
struct FormatCodecs {
    const char* muxer;
    const char* videoEncoder;
    const char* videoCodec;  // for the user
    const char* audioEncoder;
    const char* audioCodec;
};

FormatCodecs codecsOf(VideoFormat format) {
    switch (format) {
        case VideoFormat::Mp4:
            return {"mp4", "libx264", "H.264", "aac", "AAC"};
        case VideoFormat::Webm:
            return {"webm", "libvpx-vp9", "VP9", "libopus", "Opus"};
        case VideoFormat::Gif:
            break;
    }
    // GIF comes here by its break. The null audio encoder is what makes a format silent: `setUp`
    // then skips `openAudio`, `audio_` stays null, and `sound` drops its samples.
    return {"gif", "gif", "GIF", nullptr, nullptr};
}

// The encoder of its format this FFmpeg build lacks ("the H.264 encoder libx264"), or empty.
std::string missingPart(VideoFormat format) {
    const FormatCodecs c = codecsOf(format);
    if (av_guess_format(c.muxer, nullptr, nullptr) == nullptr)
        return std::string("the ") + c.muxer + " file writer";
    if (avcodec_find_encoder_by_name(c.videoEncoder) == nullptr)
        return std::string("the ") + c.videoCodec + " encoder " + c.videoEncoder;
    if (c.audioEncoder != nullptr && avcodec_find_encoder_by_name(c.audioEncoder) == nullptr)
        return std::string("the ") + c.audioCodec + " encoder " + c.audioEncoder;
    return {};
}

std::string availableFormats() {
    std::string list;
    for (VideoFormat f : {VideoFormat::Mp4, VideoFormat::Webm, VideoFormat::Gif}) {
        if (!missingPart(f).empty()) continue;
        if (!list.empty()) list += ", ";
        list += videoFormatInfo(f).extension;
    }
    return list.empty() ? "none" : list;
}

// Gives FFmpeg all or nothing: the full size, or a negative error. A short write goes round again,
// so of 65536 bytes with 40000 taken the next call offers 25536. An interrupted call is repeated,
// and a write of 0 bytes counts as an I/O error, as the loop could otherwise go on for ever.
int writeToFd(void* opaque, WrittenBytes data, int size) {
    const int fd = *static_cast<int*>(opaque);
    int left = size;
    while (left > 0) {
        const ssize_t put = ::write(fd, data, static_cast<std::size_t>(left));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return AVERROR(put < 0 ? errno : EIO);
        data += put;
        left -= static_cast<int>(put);
    }
    return size;
}

std::int64_t seekFd(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // FFmpeg asks for the file's size through the seek callback; this must answer without moving
    // the position.
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    // The force flag is FFmpeg's own addition to `whence` and means nothing to lseek, so it is
    // masked off.
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// FFmpeg's free functions of this kind take the address of a pointer and null it. Here that is the
// deleter's own parameter, which does no harm, as the unique_ptr is letting go of its copy anyway.
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct IoDeleter {
    void operator()(AVIOContext* io) const {
        // The buffer is freed through the context, because FFmpeg may have replaced the one
        // `setUp` allocated, and freeing the context does not free it.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
// Frees the muxer and its streams but not the I/O context, which `io_` owns.
struct MuxerDeleter {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};

// BT.709 with the video range, as players take a picture of this size to be.
struct Yuv {
    int y, u, v;
};
// The weights are in 256ths, and the 128 inside each sum rounds to nearest. White gives 220 * 255
// + 128 = 56228, shifted to 219, so y is 235, the top of the video range; black gives y 16. Pure
// blue gives u 240.
Yuv yuvOf(int r, int g, int b) {
    return {16 + ((47 * r + 157 * g + 16 * b + 128) >> 8),
            128 + ((-26 * r - 87 * g + 112 * b + 128) >> 8),
            128 + ((112 * r - 102 * g - 10 * b + 128) >> 8)};
}

// Two threads share this object. Once `start` has returned, the FFmpeg objects and `window_`
// belong to the worker until `finish` has joined it. `mutex_` guards the queue, its picture count,
// the spare buffers, `closing_`, `keep_` and `failure_`; `failed_` and `written_` are atomic so
// that they can be read without it.
class FfmpegVideoEncoder final : public VideoEncoder {
  public:
    // The initialisers rely on the order of the members: `fd_` reads `target_` and not the
    // moved-from parameter, and `scaler_` needs `gif_`. The height comes from the width as 4:3 and
    // not from the screen's line count; a screen 320 wide at scale 2 makes 640 x 480.
    FfmpegVideoEncoder(const VideoRequest& request, std::unique_ptr<OutputTarget> target)
        : request_(request),
          target_(std::move(target)),
          fd_(target_->fd()),
          gif_(request.format == VideoFormat::Gif),
          scaler_(gif_ ? PictureScaler::Pixels::ColourNumbers : PictureScaler::Pixels::Blended),
          width_(request.scale * kScreenWidth),
          height_(request.scale * kScreenWidth * 3 / 4) {}

    // An encoder dropped without `finish` discards its file. The call also joins the worker, as
    // destroying a std::thread that is still joinable ends the program.
    ~FfmpegVideoEncoder() override {
        if (!finished_) finish(false);
    }
    FfmpegVideoEncoder(const FfmpegVideoEncoder&) = delete;
    FfmpegVideoEncoder& operator=(const FfmpegVideoEncoder&) = delete;

    // The thread that encodes, once it has written the file's header; or the reason it could
    // not.
    std::string start();

    void picture(std::span<const std::uint8_t> pixels) override;
    void sound(std::span<const float> samples) override;
    std::string finish(bool keep) override;
    std::uint64_t framesWritten() const override { return written_.load(); }

  private:
    // Pictures and sound share one job type, and so one queue, which keeps them in the order they
    // were handed in.
    struct Job {
        std::unique_ptr<Picture> picture;  // or, when null, sound
        std::vector<float> samples;
    };

    std::string setUp();
    std::string openVideo(const AVCodec* codec);
    std::string openAudio(const AVCodec* codec);
    void push(Job job);
    void run();
    void failed(std::string reason);
    bool encodePicture(const Picture& pixels);
    bool encodeSound(const std::vector<float>& samples);
    bool sendSound(bool all);
    bool send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    bool endStream();
    void toYuv(const PixelRect& r);
    void toColourNumbers(const PixelRect& r);

    VideoRequest request_;
    std::unique_ptr<OutputTarget> target_;
    int fd_;
    bool gif_;
    PictureScaler scaler_;
    int width_, height_;
    // The scaled picture, kept from one frame to the next because the scaler reports just the
    // parts that changed.
    std::vector<std::uint32_t> window_;

    std::unique_ptr<AVFormatContext, MuxerDeleter> muxer_;
    std::unique_ptr<AVIOContext, IoDeleter> io_;
    std::unique_ptr<AVCodecContext, CodecDeleter> video_, audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    std::unique_ptr<AVFrame, FrameDeleter> picture_, samples_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    std::unique_ptr<SwrContext, ResamplerDeleter> resampler_;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
    std::vector<std::uint8_t> converted_;
    int audioFrameSize_ = 0;
    int soundHeldBack_ = 0;  // samples that never go to the encoder, at the end
    // Counted in units of each codec's time base: pictures in frames, sound in samples.
    std::int64_t picturePts_ = 0;
    std::int64_t soundPts_ = 0;
    bool headerWritten_ = false;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable jobCame_, jobDone_;
    std::deque<Job> jobs_;
    std::size_t picturesQueued_ = 0;
    // Picture buffers the worker is done with, reused by `picture` to avoid an allocation per
    // frame.
    std::vector<std::unique_ptr<Picture>> spare_;
    bool closing_ = false;
    bool keep_ = false;
    bool finished_ = false;
    std::atomic<bool> failed_{false};
    std::string failure_;  // under mutex_
    std::atomic<std::uint64_t> written_{0};
};

// Sets up the video side in the order FFmpeg needs: options before the encoder is opened, the
// stream's parameters copied after it, because opening fills in data the file header carries. Last
// come the reusable frame and the scaler's layout. An empty string means success.
std::string FfmpegVideoEncoder::openVideo(const AVCodec* codec) {
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_) return "out of memory";
    AVCodecContext* c = video_.get();
    const int fps = videoFormatInfo(request_.format).framesPerSecond;
    c->width = width_;
    c->height = height_;
    c->time_base = {1, fps};
    c->framerate = {fps, 1};
    c->sample_aspect_ratio = {1, 1};
    // The library may report 0 when it does not know the processor count; the clamp turns that
    // into 1, and 64 into 8.
    c->thread_count =
        static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads));
    AVDictionary* options = nullptr;
    if (gif_) {
        c->pix_fmt = AV_PIX_FMT_PAL8;
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        // A key frame every two seconds, so that a player can seek.
        c->gop_size = 2 * fps;
    }
    if (request_.format == VideoFormat::Mp4) {
        // Flat colours and hard edges: what the animation tuning is for; crf 18 keeps the
        // edges clean.
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "tune", "animation", 0);
        av_dict_set(&options, "crf", "18", 0);
    }
    if (request_.format == VideoFormat::Webm) {
        // For VP9 in libvpx, a crf value means constant quality only when the bit rate is 0; with
        // another rate it would be capped by that rate.
        c->bit_rate = 0;
        av_dict_set(&options, "crf", "30", 0);
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tile-columns", "2", 0);
    }
    // Such containers keep the codec's set-up data in the file header and not in the key frames.
    // The encoder has to know this before it is opened.
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, &options);
    // Opening leaves the entries it did not recognise in the dictionary, so it is freed whether or
    // not opening worked.
    av_dict_free(&options);
    if (opened < 0)
        return std::string("cannot start the encoder ") + codec->name + ": " + errorText(opened);

    videoStream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (videoStream_ == nullptr) return "out of memory";
    // This is a wish: writing the header may pick another time base for the stream, which is why
    // `send` rescales.
    videoStream_->time_base = c->time_base;
    videoStream_->avg_frame_rate = c->framerate;
    videoStream_->sample_aspect_ratio = c->sample_aspect_ratio;
    const int copied = avcodec_parameters_from_context(videoStream_->codecpar, c);
    if (copied < 0) return errorText(copied);

    picture_.reset(av_frame_alloc());
    if (!picture_) return "out of memory";
    picture_->format = c->pix_fmt;
    picture_->width = width_;
    picture_->height = height_;
    picture_->color_range = c->color_range;
    picture_->colorspace = c->colorspace;
    picture_->color_primaries = c->color_primaries;
    picture_->color_trc = c->color_trc;
    const int got = av_frame_get_buffer(picture_.get(), 0);
    if (got < 0) return errorText(got);
    if (gif_) {
        // The sixteen colours and nothing else; the rest of the table is left clear, which the
        // GIF encoder takes for the transparent colour it marks unchanged pixels with.
        auto* palette = reinterpret_cast<std::uint32_t*>(picture_->data[1]);
        std::fill_n(palette, AVPALETTE_COUNT, 0u);
        // The table holds alpha in the top byte, so the game's colours are made opaque; entries 16
        // to 255 keep alpha 0.
        for (int i = 0; i < 16; ++i) palette[i] = 0xFF000000u | kPalette[i];
    }
    window_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    scaler_.layout(width_, height_, kScreenWidth * 3 / 4);
    return {};
}

// Opens the sound encoder and what feeds it: a resampler from the game's float samples to the
// encoder's sample format, and a FIFO that regroups blocks of whatever length into frames of the
// size the encoder wants.
std::string FfmpegVideoEncoder::openAudio(const AVCodec* codec) {
    audio_.reset(avcodec_alloc_context3(codec));
    if (!audio_) return "out of memory";
    AVCodecContext* c = audio_.get();
    c->sample_rate = kVideoSampleRate;
    c->time_base = {1, kVideoSampleRate};
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&c->ch_layout, &mono);
    // Takes the first format the encoder lists; the resampler below is built to deliver exactly
    // that one.
    c->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->bit_rate = 96000;
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0)
        return std::string("cannot start the encoder ") + codec->name + ": " + errorText(opened);
    // An encoder that reports 0 accepts frames of varying length, so 1024 is used as a working
    // size.
    audioFrameSize_ = c->frame_size > 0 ? c->frame_size : 1024;
    // WebM's writer would move the whole file later by the encoder's lead-in (Opus's 6.5 ms) to
    // keep it from starting before 0, and counts the lead-in into the sound's length: so the
    // sound is stamped from the end of the lead-in (the player's skipping of it puts the first
    // sample at 0 all the same) and its last lead-in's worth is left out, so that the file
    // lasts as long as its picture.
    if (request_.format == VideoFormat::Webm) {
        // At 48000 samples a second a lead-in of 6.5 ms is 312 samples: the first sample is
        // stamped 312, and the last 312 stay behind in the FIFO.
        soundPts_ = std::max(0, c->initial_padding);
        soundHeldBack_ = std::max(0, c->initial_padding);
    }

    audioStream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (audioStream_ == nullptr) return "out of memory";
    audioStream_->time_base = c->time_base;
    const int copied = avcodec_parameters_from_context(audioStream_->codecpar, c);
    if (copied < 0) return errorText(copied);

    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &c->ch_layout, c->sample_fmt, c->sample_rate,
                                         &mono, AV_SAMPLE_FMT_FLT, kVideoSampleRate, 0, nullptr);
    // Ownership is taken before the results are checked, so a resampler that was made but cannot
    // be initialised is still freed.
    resampler_.reset(resampler);
    if (made < 0 || swr_init(resampler) < 0) return "cannot convert the sound for the encoder";
    // Room for four frames is a starting size; FFmpeg's FIFO grows when more is written.
    fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, 1, audioFrameSize_ * 4));
    samples_.reset(av_frame_alloc());
    if (!fifo_ || !samples_) return "out of memory";
    samples_->format = c->sample_fmt;
    samples_->sample_rate = c->sample_rate;
    av_channel_layout_copy(&samples_->ch_layout, &c->ch_layout);
    // The count set here fixes the size of the buffer allocated next, so it has to be a full
    // frame; `sendSound` lowers it later for the short last one.
    samples_->nb_samples = audioFrameSize_;
    const int got = av_frame_get_buffer(samples_.get(), 0);
    return got < 0 ? errorText(got) : std::string{};
}

std::string FfmpegVideoEncoder::start() {
    // The encoders are started on the thread that will run them, since the threads of their own
    // they start take its priority.
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    thread_ = std::thread([this, &started] {
        // Behind the game's own thread, whose presents and keys come first in a window, and
        // behind what else the machine does in real time: encoding is work that can wait.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        std::string error = setUp();
        const bool ok = error.empty();
        started.set_value(std::move(error));
        if (ok) run();
    });
    // Blocks until `setUp` has ended on the worker, so its error can be returned like that of a
    // plain call. On an error the worker does not enter `run`, and it is joined here, which leaves
    // `finish` no thread to wait for.
    std::string error = result.get();
    if (!error.empty()) thread_.join();
    return error;
}

// Runs on the worker. What has been made so far sits in owning members, so an early return leaks
// nothing. The header goes last, as it describes streams that must already exist.
std::string FfmpegVideoEncoder::setUp() {
    const FormatCodecs codecs = codecsOf(request_.format);
    AVFormatContext* muxer = nullptr;
    if (avformat_alloc_output_context2(&muxer, nullptr, codecs.muxer, nullptr) < 0)
        return "cannot start the file writer";
    muxer_.reset(muxer);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return "out of memory";
    // A pipe or a device cannot seek back, so an MP4 goes to it in fragments.
    const bool seekable = ::lseek(fd_, 0, SEEK_CUR) >= 0;
    // The callbacks get the address of `fd_`, so the object must stay where it is for as long as
    // the context lives. A null seek callback tells FFmpeg that the output cannot go back.
    io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 1, &fd_, nullptr, writeToFd,
                                 seekable ? seekFd : nullptr));
    if (!io_) {
        // With no context made, nothing owns the buffer yet, so it is freed by hand.
        av_free(buffer);
        return "out of memory";
    }
    muxer_->pb = io_.get();
    // Tells FFmpeg that the I/O context is the caller's, to be left open and not freed with the
    // muxer.
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;

    // `openEncoder` has already checked through `missingPart` that these encoders exist, so the
    // lookups are not tested for null again.
    std::string error = openVideo(avcodec_find_encoder_by_name(codecs.videoEncoder));
    if (error.empty() && codecs.audioEncoder != nullptr)
        error = openAudio(avcodec_find_encoder_by_name(codecs.audioEncoder));
    if (!error.empty()) return error;
    packet_.reset(av_packet_alloc());
    if (!packet_) return "out of memory";

    AVDictionary* options = nullptr;
    if (request_.format == VideoFormat::Mp4 && !seekable)
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    const int written = avformat_write_header(muxer_.get(), &options);
    av_dict_free(&options);
    if (written < 0) return errorText(written);
    // `finish` keeps the file only when this is set.
    headerWritten_ = true;
    return {};
}

// Holds the caller back when the picture limit is reached, until the worker has finished one. A
// picture counts until it has been dealt with and not just until it leaves the queue. Sound does
// not wait here.
void FfmpegVideoEncoder::push(Job job) {
    std::unique_lock lock(mutex_);
    if (job.picture) {
        jobDone_.wait(lock, [&] { return picturesQueued_ < kMostQueued; });
        ++picturesQueued_;
    }
    jobs_.push_back(std::move(job));
    jobCame_.notify_one();
}

// Queues a copy, so the caller may change its pixels as soon as this returns. It is also where a
// failure on the worker surfaces on the caller's thread, as a `ProgramExit` with code 1, so the
// news can come some pictures after the cause.
void FfmpegVideoEncoder::picture(std::span<const std::uint8_t> pixels) {
    if (failed_.load()) {
        std::lock_guard lock(mutex_);
        throw ProgramExit{1, failure_};
    }
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            job.picture = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Allocation and copying are done outside the lock, so the worker is not held up by them.
    if (!job.picture) job.picture = std::make_unique<Picture>();
    std::copy_n(pixels.begin(), std::min(pixels.size(), job.picture->size()), job.picture->begin());
    push(std::move(job));
}

void FfmpegVideoEncoder::sound(std::span<const float> samples) {
    // `audio_` is set before `start` returns and not changed afterwards, so it can be read here
    // without the lock.
    if (!audio_) return;
    Job job;
    job.samples.assign(samples.begin(), samples.end());
    push(std::move(job));
}

// Keeps the first reason, as later errors tend to follow from it. The text is stored before the
// flag is raised, so whoever sees the flag finds the text under the lock.
void FfmpegVideoEncoder::failed(std::string reason) {
    std::lock_guard lock(mutex_);
    if (failed_.load()) return;
    failure_ = "cannot write the video " + request_.path + ": " + reason;
    failed_.store(true);
}

void FfmpegVideoEncoder::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            jobCame_.wait(lock, [&] { return !jobs_.empty() || closing_; });
            // The wait ends with an empty queue only when closing, so jobs queued before
            // `finish(true)` are still encoded first.
            if (jobs_.empty()) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Once failed, what comes is let through unencoded, so that nothing waits on it.
        if (failed_.load()) {
        } else if (job.picture) {
            encodePicture(*job.picture);
        } else {
            encodeSound(job.samples);
        }
        if (job.picture) {
            std::lock_guard lock(mutex_);
            // Done for failed pictures too, since `push` may be waiting for this count to fall.
            --picturesQueued_;
            spare_.push_back(std::move(job.picture));
            jobDone_.notify_all();
        }
    }
    bool keep = false;
    {
        std::lock_guard lock(mutex_);
        keep = keep_;
    }
    // The encoders are drained here on the worker, before `finish` gets past its join.
    if (keep && !failed_.load()) endStream();
}

void FfmpegVideoEncoder::toYuv(const PixelRect& r) {
    // Whole 2 x 2 blocks, since each has one colour difference.
    const int x0 = r.x & ~1, y0 = r.y & ~1;
    // Rounds outward to even columns and stays inside the picture: x 3 with width 4 covers 3 to 6,
    // so x0 is 2 and x1 is 8.
    const int x1 = std::min(width_, (r.x + r.w + 1) & ~1);
    const int y1 = std::min(height_, (r.y + r.h + 1) & ~1);
    AVFrame* f = picture_.get();
    for (int y = y0; y < y1; y += 2) {
        const std::uint32_t* row0 = window_.data() + static_cast<std::size_t>(y) * width_;
        const std::uint32_t* row1 = row0 + width_;
        std::uint8_t* luma0 = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
        std::uint8_t* luma1 = luma0 + f->linesize[0];
        // The colour planes have half the width and height, so picture rows 6 and 7 share plane
        // row 3.
        std::uint8_t* u = f->data[1] + static_cast<std::ptrdiff_t>(y / 2) * f->linesize[1];
        std::uint8_t* v = f->data[2] + static_cast<std::ptrdiff_t>(y / 2) * f->linesize[2];
        for (int x = x0; x < x1; x += 2) {
            int r4 = 0, g4 = 0, b4 = 0;
            for (const std::uint32_t p : {row0[x], row0[x + 1], row1[x], row1[x + 1]}) {
                r4 += static_cast<int>(p >> 16 & 0xFF);
                g4 += static_cast<int>(p >> 8 & 0xFF);
                b4 += static_cast<int>(p & 0xFF);
            }
            auto luma = [](std::uint32_t p) {
                return static_cast<std::uint8_t>(yuvOf(static_cast<int>(p >> 16 & 0xFF),
                                                       static_cast<int>(p >> 8 & 0xFF),
                                                       static_cast<int>(p & 0xFF))
                                                     .y);
            };
            luma0[x] = luma(row0[x]);
            luma0[x + 1] = luma(row0[x + 1]);
            luma1[x] = luma(row1[x]);
            luma1[x + 1] = luma(row1[x + 1]);
            // The colour is averaged over the four pixels, and the added 2 rounds to nearest: a
            // sum of 10 gives 3 where plain division would give 2.
            const Yuv c = yuvOf((r4 + 2) / 4, (g4 + 2) / 4, (b4 + 2) / 4);
            u[x / 2] = static_cast<std::uint8_t>(c.u);
            v[x / 2] = static_cast<std::uint8_t>(c.v);
        }
    }
}

// In this mode the scaler leaves colour numbers in `window_`, and the low byte of each goes
// straight in as a palette index. Rows are stepped by the frame's own line size, which may be
// larger than the width.
void FfmpegVideoEncoder::toColourNumbers(const PixelRect& r) {
    AVFrame* f = picture_.get();
    for (int y = r.y; y < r.y + r.h; ++y) {
        const std::uint32_t* from = window_.data() + static_cast<std::size_t>(y) * width_;
        std::uint8_t* to = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
        for (int x = r.x; x < r.x + r.w; ++x) to[x] = static_cast<std::uint8_t>(from[x]);
    }
}

bool FfmpegVideoEncoder::encodePicture(const Picture& pixels) {
    // The encoder may still hold the last frame; then this one is a copy of it to change.
    const int writable = av_frame_make_writable(picture_.get());
    if (writable < 0) {
        failed(errorText(writable));
        return false;
    }
    // The scaler updates `window_` and returns the rectangles that differ. The rest of `picture_`
    // must still show the frame before, so its contents have to persist between calls. The last
    // argument is the row length in bytes, at four bytes a pixel.
    const std::vector<PixelRect> changed =
        scaler_.update(pixels, 0, kScreenHeight, window_.data(), width_ * 4);
    for (const PixelRect& r : changed) gif_ ? toColourNumbers(r) : toYuv(r);
    // Goes up by one for each picture, changed or not, so the film keeps the pace of the calls: at
    // 60 frames a second, number 120 is shown at 2 seconds.
    picture_->pts = picturePts_++;
    if (!send(video_.get(), videoStream_, picture_.get())) return false;
    written_.fetch_add(1);
    return true;
}

bool FfmpegVideoEncoder::encodeSound(const std::vector<float>& samples) {
    const int count = static_cast<int>(samples.size());
    // Input and output have the same sample rate, so room for `count` samples in the encoder's
    // format is enough.
    converted_.resize(static_cast<std::size_t>(count) *
                      static_cast<std::size_t>(av_get_bytes_per_sample(audio_->sample_fmt)));
    // One channel: planar and interleaved samples lie alike.
    std::uint8_t* out = converted_.data();
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
    const int got = swr_convert(resampler_.get(), &out, count, &in, count);
    if (got < 0 || av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(&out), got) < got) {
        failed("cannot convert the sound for the encoder");
        return false;
    }
    return sendSound(false);
}

// Hands the encoder whole frames of sound; with `all`, the short last one too.
bool FfmpegVideoEncoder::sendSound(bool all) {
    for (;;) {
        // Example with 2000 samples in the FIFO, 312 held back and frames of 960: 1688 are ready,
        // one frame goes out and 728 wait. With `all` those 728 go as a short frame, and the 312
        // stay unsent.
        const int ready = av_audio_fifo_size(fifo_.get()) - soundHeldBack_;
        if (ready <= 0 || (ready < audioFrameSize_ && !all)) return true;
        const int n = std::min(ready, audioFrameSize_);
        // The encoder may still hold a reference to the last frame's buffer; writing into it would
        // change sound already handed over.
        const int writable = av_frame_make_writable(samples_.get());
        if (writable < 0) {
            failed(errorText(writable));
            return false;
        }
        samples_->nb_samples = n;
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(samples_->data), n);
        samples_->pts = soundPts_;
        // Advances by the samples sent, so the time stamps follow on without a gap, even after a
        // short frame.
        soundPts_ += n;
        if (!send(audio_.get(), audioStream_, samples_.get())) return false;
    }
}

// Gives the encoder one frame, or its end signal when `frame` is null, then writes out the packets
// that are ready. There may be none, as encoders hold frames back. Taking packets until it wants
// more input also keeps the encoder ready to accept the next frame.
bool FfmpegVideoEncoder::send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) {
        failed(std::string("the encoder ") + codec->codec->name + " failed: " + errorText(r));
        return false;
    }
    for (;;) {
        r = avcodec_receive_packet(codec, packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            failed(std::string("the encoder ") + codec->codec->name + " failed: " + errorText(r));
            return false;
        }
        // The muxer may count in finer steps than the encoder: from 1/60 to 1/15360, tick 1
        // becomes 256.
        av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // The muxer orders the packets of both streams by time and takes over this packet's data,
        // which leaves `packet_` blank for the next round.
        r = av_interleaved_write_frame(muxer_.get(), packet_.get());
        if (r < 0) {
            failed(errorText(r));
            return false;
        }
    }
}

// Both encoders must give up what they hold before the trailer is written, since the trailer
// completes the file's index. The sound's short last frame goes before its end signal, as no frame
// may follow that.
bool FfmpegVideoEncoder::endStream() {
    if (audio_ && (!sendSound(true) || !send(audio_.get(), audioStream_, nullptr))) return false;
    if (!send(video_.get(), videoStream_, nullptr)) return false;
    const int r = av_write_trailer(muxer_.get());
    if (r < 0) {
        failed(errorText(r));
        return false;
    }
    avio_flush(io_.get());
    // A failed write inside the callback can stay unnoticed until now, because FFmpeg records it
    // in the context; the flush before this pushes out the last bytes.
    if (io_->error < 0) {
        failed(errorText(io_->error));
        return false;
    }
    return true;
}

// Ends the worker, closes the descriptor and settles the file's fate. A second call does nothing
// and reports no error, which lets the destructor follow an explicit finish.
std::string FfmpegVideoEncoder::finish(bool keep) {
    if (finished_) return {};
    finished_ = true;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        keep_ = keep;
        // What is still queued goes nowhere: a run that was interrupted ends at once.
        if (!keep) {
            for (Job& job : jobs_) {
                if (!job.picture) continue;
                spare_.push_back(std::move(job.picture));
                --picturesQueued_;
            }
            jobs_.clear();
        }
    }
    jobCame_.notify_all();
    // From here on this is the only thread using the object, so the descriptor can be closed
    // without a write still under way.
    if (thread_.joinable()) thread_.join();
    std::string error;
    if (failed_.load()) {
        std::lock_guard lock(mutex_);
        error = failure_;
    }
    const bool whole = keep && headerWritten_ && error.empty();
    // Closing can report a write error the system had put off, so its result is checked before the
    // target is told to keep the file.
    if (::close(fd_) != 0 && whole) error = cannotWrite(request_.path, errno);
    const int renamed = target_->finish(whole && error.empty());
    if (renamed != 0 && error.empty()) error = cannotWrite(request_.path, renamed);
    // An abandoned file has no error worth reporting, so its messages are dropped.
    return keep ? error : std::string{};
}

}  // namespace

namespace {

std::unique_ptr<VideoEncoder> openEncoder(const VideoRequest& request, std::string& error) {
    // The game says what went wrong in its own line; FFmpeg's messages would only repeat it.
    av_log_set_level(AV_LOG_QUIET);
    // Checked before the output target is made, so a format this build cannot write is refused
    // without touching the path.
    const std::string missing = missingPart(request.format);
    if (!missing.empty()) {
        error = "--video: this FFmpeg has no " + missing + " for " +
                std::string(videoFormatInfo(request.format).extension) +
                " files; the formats it can write: " + availableFormats();
        return nullptr;
    }
    auto target = std::make_unique<OutputTarget>(request.path, request.beforeWaiting);
    if (target->fd() < 0) {
        error = cannotWrite(request.path, target->openError());
        return nullptr;
    }
    auto encoder = std::make_unique<FfmpegVideoEncoder>(request, std::move(target));
    error = encoder->start();
    // Returning destroys the encoder, whose destructor finishes with `keep` false and so discards
    // the target.
    if (!error.empty()) {
        error = "cannot write the video " + request.path + ": " + error;
        return nullptr;
    }
    return encoder;
}

}  // namespace

}  // namespace kv

// The module's one entry (see video_encoder_module.cpp): the encoder, or null and the line for
// the user in `error`.
extern "C" __attribute__((visibility("default"))) kv::VideoEncoder* kvOpenVideoEncoder(
    const kv::VideoRequest& request, std::string& error) {
    // Ownership passes to the caller as a plain pointer, null on failure, which the caller has to
    // delete. C linkage gives the function an unmangled name to be looked up by.
    return kv::openEncoder(request, error).release();
}
