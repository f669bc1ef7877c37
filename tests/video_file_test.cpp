// The videos --video writes, read back with Debian's ffprobe and ffmpeg: what they hold, their
// pictures against the game's own screenshots, their sound against its tone log.
#include <png.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/picture_scaler.h"
#include "machine/palette.h"
#include "records/demo_file.h"
#include "tone_magnitude.h"
#include "window_fixture.h"

namespace kv {
namespace {

// Samples per second of the decoded sound: the ffmpeg call below asks for this same rate, so
// sample positions and times convert by it alone.
constexpr double kRate = 48000;
// Nanoseconds in a delay unit, the unit of the demo files and the tone log: 2,800,000 units are
// 11.2 s, and 5000 are 20 ms.
constexpr double kUnitNs = 4000;
// The whole-run demo's first 11 s, in delay units: the title, play, shots and hits.
constexpr long long kCutUnits = 2'800'000;

// The lines of the whole-run demo before `units`, and an F1 there that ends the run.
std::string demoCutAt(long long units) {
    std::istringstream in(readWhole(std::string(KV_BENCH_DIR "/demos/whole_run.txt")));
    std::string out, line;
    for (int n = 1; std::getline(in, line); ++n)
        if (n <= 3 || std::stod(line) < static_cast<double>(units)) out += line + "\n";
    return out + std::to_string(units) + " F1\n";
}

// ffprobe's key=value lines, each key with the values it was given, in order.
std::map<std::string, std::vector<std::string>> probe(const std::string& path,
                                                      const std::string& scratch) {
    // The exit status is not looked at: a failed ffprobe shows up as missing fields, which the
    // caller's checks on sizes catch before it indexes them.
    const ProcessResult r = runProcess(
        "ffprobe",
        {"-v", "error", "-show_entries",
         "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels:format="
         "duration",
         "-of", "default=noprint_wrappers=1", path},
        scratch, scratch);
    // A key such as codec_name comes once per stream, so index 0 is the first stream's value and
    // index 1 the second's. The duration is asked of the format alone and should come once.
    std::map<std::string, std::vector<std::string>> fields;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        // Splits at the first '=', so a value may hold further ones; a line without any is passed
        // over.
        if (eq != std::string::npos) fields[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return fields;
}

// One line of the tone log: the start in delay units, the pitch, and the length in ticks of
// kTickNs. Start and length are in different units, so an end needs both converted.
struct LoggedTone {
    double startUnits;
    int hz;
    double ticks;
};

std::vector<LoggedTone> readTones(const std::string& path) {
    std::vector<LoggedTone> tones;
    std::istringstream in(readWhole(path));
    // Stops at the first line that does not parse as three numbers, or at the end; a missing or
    // empty log gives no tones, which the callers' counts then report.
    for (LoggedTone t; in >> t.startUnits >> t.hz >> t.ticks;) tones.push_back(t);
    return tones;
}

std::vector<float> readFloats(const std::string& path) {
    const std::string bytes = readWhole(path);
    // Bytes beyond the last whole float are dropped: 10 bytes give 2 samples.
    std::vector<float> samples(bytes.size() / sizeof(float));
    // Copied as bytes because a string's buffer promises no alignment for floats. The values come
    // out right on a little-endian machine, as ffmpeg is asked for f32le.
    std::copy_n(bytes.data(), samples.size() * sizeof(float),
                reinterpret_cast<char*>(samples.data()));
    return samples;
}

// The screenshot's colour numbers: its pixels are the palette's.
std::vector<std::uint8_t> screenshotNumbers(const std::string& path) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call. Any failure here gives an empty result, which the caller tells from a picture by its
    // size.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format: three bytes a
    // pixel here.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    std::vector<std::uint8_t> numbers;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        // Packs the three bytes as 0xRRGGBB, the form in which kPalette is searched: 0x12, 0x34,
        // 0x56 become 0x123456.
        const std::uint32_t c =
            std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
        const auto* at = std::find(std::begin(kPalette), std::end(kPalette), c);
        // A single colour outside the palette voids the whole picture, so a blended or altered
        // screenshot cannot pass as colour numbers.
        if (at == std::end(kPalette)) return {};
        numbers.push_back(static_cast<std::uint8_t>(at - std::begin(kPalette)));
    }
    return numbers;
}

class VideoFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef KV_HAVE_FFMPEG
        GTEST_SKIP() << "built without FFmpeg's libraries";
#endif
        // A skip returns from SetUp and keeps the test body from running, but TearDown still runs.
        if (!onPath("ffprobe") || !onPath("ffmpeg")) GTEST_SKIP() << "needs ffmpeg and ffprobe";
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-video-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // mkdtemp has written the real name over the X's by now. Assigned only after it succeeded,
        // so TearDown cannot remove a folder this test did not make.
        scratch_ = pattern;
        std::ofstream(file("cut.txt")) << demoCutAt(kCutUnits);
    }
    void TearDown() override {
        // Empty when SetUp skipped or failed before making the folder.
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }
    std::string file(const std::string& name) const {
        return scratch_ + "/" + name;
    }
    ProcessResult game(const std::vector<std::string>& args) {
        return runProcess(KV_GAME_BINARY, args, KV_DATA_DIR, scratch_);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(scratch_))
            names.push_back(e.path().filename().string());
        // A directory iterator gives names in no fixed order; sorting lets tests compare with a
        // literal list, which must be sorted as well.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Once a video is under way: the temporary beside `name` has grown.
    bool underWay(Child& encoding, const std::string& name) {
        const auto until = Clock::now() + 20s;
        auto writing = [&] {
            for (const std::string& n : files())
                if (n.rfind("." + name + ".", 0) == 0 &&
                    std::filesystem::file_size(file(n)) > 100'000)
                    return true;
            return false;
        };
        while (!writing() && Clock::now() < until) std::this_thread::sleep_for(20ms);
        return writing() && encoding.running();
    }

    std::string scratch_;
};

// Runs the same demo once per format and checks the container's fields first, then the decoded
// sound. The picture size is 320 by 240 times the scale, and the webm row leaves the scale out to
// pin the default at 3.
TEST_F(VideoFileTest, EachFormatHoldsItsCodecsSizeRateAndTheRunsLengthWithItsTones) {
    const struct {
        const char* name;
        const char* scale;  // empty: the default
        const char* width;
        const char* height;
        const char* video;
        const char* audio;  // empty: none
        const char* rate;
        double fps;
    } formats[] = {
        {"run.mp4", "2", "640", "480", "h264", "aac", "60/1", 60},
        {"run.webm", "", "960", "720", "vp9", "opus", "60/1", 60},
        {"run.gif", "1", "320", "240", "gif", "", "50/1", 50},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> args = {"--timedemo", file("cut.txt"), "--video",
                                         file(f.name), "--tones",       file("tones.tsv")};
        if (*f.scale != 0) args.insert(args.end(), {"--video-scale", f.scale});
        const ProcessResult r = game(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // timedemo: N frames, V s virtual, ...
        const double virtualSeconds = std::stod(r.out.substr(r.out.find(", ") + 2));

        auto fields = probe(file(f.name), scratch_);
        const std::vector<std::string> types = fields["codec_type"];
        // Must hold before the indexing below, which counts on one video stream first and, where
        // there is sound, an audio stream second.
        ASSERT_EQ(types.size(), *f.audio != 0 ? 2u : 1u) << "streams";
        EXPECT_EQ(fields["codec_name"][0], f.video);
        EXPECT_EQ(fields["width"], std::vector<std::string>{f.width});
        EXPECT_EQ(fields["height"], std::vector<std::string>{f.height});
        EXPECT_EQ(fields["r_frame_rate"][0], f.rate);
        ASSERT_EQ(fields["duration"].size(), 1u);
        // Frames up to the run's end, the last lasting past it: longer by less than a frame,
        // and each figure printed to the millisecond.
        const double duration = std::stod(fields["duration"][0]);
        // A run ending at 11.2 s has frames 0 to 672 at 60 a second; these 673 frames last 11.217
        // s, past the end by less than 1/60 s.
        EXPECT_GT(duration, virtualSeconds - 0.001);
        EXPECT_LT(duration, virtualSeconds + 1 / f.fps + 0.001);
        // The GIF has a single stream, so codec_name[1] below would not exist for it.
        if (*f.audio == 0) continue;
        EXPECT_EQ(fields["codec_name"][1], f.audio);
        EXPECT_EQ(fields["sample_rate"], std::vector<std::string>{"48000"});
        EXPECT_EQ(fields["channels"], std::vector<std::string>{"1"});

        // The shot's and the hit's tones set in within a frame of their moments in the log.
        const ProcessResult decoded =
            runProcess("ffmpeg",
                       {"-v", "error", "-i", file(f.name), "-vn", "-f", "f32le", "-ac", "1", "-ar",
                        "48000", "-y", file("sound.raw")},
                       scratch_, scratch_);
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::vector<float> x = readFloats(file("sound.raw"));
        EXPECT_GT(static_cast<double>(x.size()) / kRate, virtualSeconds - 0.001);
        const std::vector<LoggedTone> tones = readTones(file("tones.tsv"));
        std::map<int, double> lastEndUnits;
        int heard = 0;
        for (const LoggedTone& t : tones) {
            // Ticks to nanoseconds to delay units, so that the end can be compared with the next
            // start.
            const double endUnits = t.startUnits + t.ticks * kTickNs / kUnitNs;
            // True for the first tone of a pitch, or one more than 40 ms (10,000 units) after the
            // last of that pitch ended. A tone close behind its like has no onset of its own to
            // find, as the earlier one may still sound in the search window.
            const bool afterSilence = !lastEndUnits.contains(t.hz) ||
                                      t.startUnits - lastEndUnits[t.hz] > 0.04e9 / kUnitNs;
            // Updated before the filter below, so that a tone passed over still counts as sound
            // for the next one of its pitch.
            lastEndUnits[t.hz] = endUnits;
            if ((t.hz != 2000 && t.hz != 500 && t.hz != 750) || !afterSilence) continue;
            SCOPED_TRACE(testing::Message() << t.hz << " Hz at " << t.startUnits << " units");
            // One unit is 0.192 samples: a tone at 1,000,000 units starts at sample 192,000.
            const auto start = static_cast<std::size_t>(t.startUnits * kUnitNs * kRate / 1e9);
            const auto end = static_cast<std::size_t>(endUnits * kUnitNs * kRate / 1e9);
            // Keeps the reads below inside the decoded track.
            ASSERT_LT(end, x.size());
            // Searches 50 ms (2400 samples) to either side, wider than the frame allowed below, so
            // a misplaced tone is reported with its distance.
            const std::size_t onset = firstLoud(x, t.hz, kRate, start - 2400, start + 2400, 0.04);
            EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(start), kRate / f.fps);
            // Measures 480 samples, 10 ms, around the tone's middle, away from its start and end.
            // AAC and Opus are lossy, so the level is a lower bound and not an exact value.
            EXPECT_GT(magnitude(x, (start + end) / 2 - 240, 480, t.hz, kRate), 0.06);
            ++heard;
        }
        // Without this the loop could skip each tone and the test still pass.
        EXPECT_GT(heard, 6);
    }
}

// The picture of a GIF frame is the screen at its moment: the run stopped there by an F1
// leaves that screen in its --screenshot, which the window's scaling, pixel for nearest
// pixel, makes into the frame.
TEST_F(VideoFileTest, AGifFrameIsTheScreenshotOfTheRunStoppedAtItsMoment) {
    ASSERT_EQ(game({"--headless", "--playdemo", file("cut.txt"), "--video", file("run.gif"),
                    "--video-scale", "1", "--tones", file("tones.tsv")})
                  .status,
              0);
    // Frames at 50 a second: frame k is at 20 ms * k, 5000 delay units.
    std::vector<long long> frames = {100, kCutUnits / 5000 - 1};
    for (const LoggedTone& t : readTones(file("tones.tsv"))) {
        if (t.hz != 500) continue;
        // The first frame at or after the hit: a start at 1,234,001 units gives 246.8, rounded up
        // to 247. That frame and two soon after it cover a screen in change.
        const auto k = static_cast<long long>(std::ceil(t.startUnits / 5000));
        frames.insert(frames.end(), {k, k + 1, k + 3});
        // Only the first hit is used. If there was none, the list keeps its two fixed frames and
        // the size check fails.
        break;
    }
    ASSERT_EQ(frames.size(), 5u) << "the demo hits nothing";
    for (const long long k : frames) {
        SCOPED_TRACE(testing::Message() << "frame " << k);
        // Frame k's moment in delay units, so frame 100 stops at 500,000. The stopped run replays
        // the same presses up to there, and its last screen is what the GIF should show.
        std::ofstream(file("stop.txt")) << demoCutAt(k * 5000);
        const ProcessResult shot =
            game({"--headless", "--playdemo", file("stop.txt"), "--screenshot", file("shot.png")});
        ASSERT_EQ(shot.status, 0) << shot.err;
        const std::vector<std::uint8_t> numbers = screenshotNumbers(file("shot.png"));
        // Also catches the empty vector of an unreadable screenshot or a colour outside the
        // palette.
        ASSERT_EQ(numbers.size(), std::size_t{kScreenWidth * kScreenHeight});
        PictureScaler scaler(PictureScaler::Pixels::ColourNumbers);
        scaler.layout(320, 240, 240);
        std::vector<std::uint32_t> expected(320 * 240);
        // Each output pixel is a 32-bit colour number, hence a row of 320 * 4 bytes; the number
        // goes through kPalette below.
        scaler.update(numbers, 0, kScreenHeight, expected.data(), 320 * 4);

        // The filter's n counts frames from 0, as k does. The backslash reaches ffmpeg and keeps
        // the comma inside eq() from ending the filter.
        const ProcessResult decoded =
            runProcess("ffmpeg",
                       {"-v", "error", "-i", file("run.gif"), "-vf",
                        "select=eq(n\\," + std::to_string(k) + ")", "-frames:v", "1", "-f",
                        "rawvideo", "-pix_fmt", "rgb24", "-y", file("frame.raw")},
                       scratch_, scratch_);
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::string frame = readWhole(file("frame.raw"));
        // 320 * 240 * 3 = 230,400 bytes: exactly one frame. A k beyond the GIF's end would give
        // none and fail here, before the loop reads.
        ASSERT_EQ(frame.size(), expected.size() * 3);
        int differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::uint32_t c = kPalette[expected[i]];
            const auto* p = reinterpret_cast<const unsigned char*>(frame.data() + 3 * i);
            // Compared as colours, not indices, since a GIF may order its own colour table
            // differently. Counting the differences gives one number on failure instead of a
            // message per pixel.
            differing += (std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) != c;
        }
        EXPECT_EQ(differing, 0);
    }
}

// Each case adds its options to an otherwise valid run that would leave a screenshot, so a missing
// shot.png shows that the run never got that far.
TEST_F(VideoFileTest, BadRequestsSayWhatIsWrongBeforeAnythingRuns) {
    const struct {
        // At least two arguments are needed in each case, as the trace below reads args[0] and
        // args[1].
        std::vector<std::string> args;
        // A fragment to be found in the message, not all of it.
        std::string expected;
    } cases[] = {
        {{"--video", "run.avi"},
         "cannot tell what to write to run.avi by its name: end it in .mp4"},
        {{"--video", "no-such-folder/run.mp4"}, "cannot write no-such-folder/run.mp4"},
        {{"--video", "/dev/null/run.webm"}, "cannot write /dev/null/run.webm"},
        {{"--video", "/dev/full"}, "cannot tell what to write to /dev/full"},
        {{"--video", "run.mp4", "--video-scale", "7"},
         "--video-scale: '7' is not a whole number from 1 to 6"},
        {{"--video", "run.gif", "--video-scale=0"}, "'0' is not a whole number from 1 to 6"},
        {{"--video-scale", "2"}, "give --video FILE too"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"--headless", "--playdemo", file("cut.txt"),
                                         "--screenshot", file("shot.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = runProcess(KV_GAME_BINARY, args, scratch_, scratch_);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        // One newline means one line of reason, with no usage text or second error after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"cut.txt", "stderr.txt", "stdout.txt"}));
    }
}

TEST_F(VideoFileTest, AFailedOrInterruptedVideoLeavesNoFile) {
    // A disk that fills up on the way: the encoder's failure ends the run, with the reason. A
    // limit on the size of files stands in for it (its signal ignored, as the game inherits).
    if (onPath("prlimit")) {
        struct sigaction ignore {
        }, before{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &before);
        const ProcessResult full = runProcess(
            "prlimit",
            {"--fsize=300000", "--", KV_GAME_BINARY, "--headless", "--playdemo", file("cut.txt"),
             "--video", file("full.mp4"), "--screenshot", file("shot.png")},
            KV_DATA_DIR, scratch_);
        ::sigaction(SIGXFSZ, &before, nullptr);
        EXPECT_EQ(full.status, 1) << full.err;
        EXPECT_NE(full.err.find("cannot write the video " + file("full.mp4") + ": File too large"),
                  std::string::npos)
            << full.err;
        EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"cut.txt", "stderr.txt", "stdout.txt"}));
    }

    // Ctrl+C, a stop from outside or any other signal that would end the program, while the
    // whole run is being written: the video is dropped, the run's other files are written as
    // at any end of the run.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(sig);
        for (const char* name : {"state.json", "rec.txt"}) std::filesystem::remove(file(name));
        const pid_t pid = startProcess(
            KV_GAME_BINARY,
            {"--headless", "--playdemo", std::string(KV_BENCH_DIR "/demos/whole_run.txt"),
             "--video", file("run.webm"), "--dump-state", file("state.json"), "--record",
             file("rec.txt")},
            KV_DATA_DIR, file("out.txt"), file("err.txt"));
        Child encoding(pid);
        ASSERT_TRUE(underWay(encoding, "run.webm")) << readWhole(file("err.txt"));
        ::kill(pid, sig);
        EXPECT_EQ(encoding.exitWithin(10s), 128 + sig);
        const std::string err = readWhole(file("err.txt"));
        EXPECT_NE(err.find("interrupted by "), std::string::npos) << err;
        EXPECT_NE(err.find(": the video is not written; the run's other files are"),
                  std::string::npos)
            << err;
        EXPECT_EQ(files(), (std::vector<std::string>{"cut.txt", "err.txt", "out.txt", "rec.txt",
                                                     "state.json", "stderr.txt", "stdout.txt"}));
        EXPECT_TRUE(startsWith(readWhole(file("rec.txt")), "kelvotrane-demo 1\n"));
        EXPECT_TRUE(startsWith(readWhole(file("state.json")), "{\"titleX\":"));
    }
}

// SIGKILL cannot be caught: the temporary it leaves is removed by the next --video of that
// name once nothing has written to it for a minute. Another name's, or a fresh one, stays.
TEST_F(VideoFileTest, ALaterVideoRemovesStaleTemporariesOfItsName) {
    const auto put = [&](const std::string& name, bool old) {
        std::ofstream(file(name)) << "part of a video";
        if (old)
            std::filesystem::last_write_time(
                file(name),
                std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
    };
    put(".short.gif.Ab12Cd", true);
    put(".short.gif.Ef34Gh", false);
    put(".other.gif.Ij56Kl", true);
    put(".short.gif.Ij56Kl.txt", true);
    std::ofstream(file("short.txt")) << demoCutAt(200'000);
    const ProcessResult r = game({"--headless", "--playdemo", file("short.txt"), "--video",
                                  file("short.gif"), "--video-scale", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{".other.gif.Ij56Kl", ".short.gif.Ef34Gh",
                                                 ".short.gif.Ij56Kl.txt", "cut.txt", "short.gif",
                                                 "short.txt", "stderr.txt", "stdout.txt"}));
}

// On a terminal the line says how far into the demo the video is, also for a demo whose
// presses are at frames. `script` gives the run a terminal of its own.
TEST_F(VideoFileTest, TheProgressLineSaysHowFarIntoADemoOfFramePresses) {
    if (!onPath("script")) GTEST_SKIP() << "needs script";
    std::ofstream(file("frames.txt"))
        << "kelvotrane-demo 1\nclock 0\n0 Space\n0 Enter\nframe 60 Down\nframe 240 F1\n";
    const std::string command = std::string(KV_GAME_BINARY) + " --headless --playdemo " +
                                file("frames.txt") + " --video " + file("frames.gif") +
                                " --video-scale 1";
    const ProcessResult r =
        runProcess("script", {"-qefc", command, "/dev/null"}, KV_DATA_DIR, scratch_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("% of the demo"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 100 % of the demo"), std::string::npos) << r.out;
}

// In a window the video is what is played, and the speed of play changes nothing in it: a
// replay at four times the speed writes the very GIF the headless replay does.
TEST_F(VideoFileTest, AWindowsVideoIsTheRunWhateverItsSpeed) {
    if (!onPath("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    // 1,500,000 units are 6 s of play, the same demo for both runs.
    std::ofstream(file("short.txt")) << demoCutAt(1'500'000);
    ASSERT_EQ(game({"--headless", "--playdemo", file("short.txt"), "--video", file("headless.gif"),
                    "--video-scale", "1"})
                  .status,
              0);
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // Points the game at the test's own X server and SDL at its dummy sound driver, so neither a
    // screen nor a sound card is needed. Leak detection is off for a build with AddressSanitizer.
    Environment env(
        {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    const ProcessResult window = runProcess(KV_GAME_BINARY,
                                            {"--playdemo", file("short.txt"), "--speed", "400",
                                             "--video", file("window.gif"), "--video-scale", "1"},
                                            KV_DATA_DIR, scratch_, env.get());
    ASSERT_EQ(window.status, 0) << window.err;
    // Compared with == in a boolean check, as a failed EXPECT_EQ would print both binary files.
    const std::string a = readWhole(file("headless.gif")), b = readWhole(file("window.gif"));
    // Two empty or nearly empty files would be equal too.
    EXPECT_GT(a.size(), 10'000u);
    EXPECT_TRUE(a == b) << "the window's GIF differs: " << a.size() << " and " << b.size()
                        << " bytes";
}

// Ctrl+C in a window that writes a video drops only the video: the demo recorded and the
// dumps asked for are written as the same Ctrl+C writes them without --video.
TEST_F(VideoFileTest, CtrlCInAWindowDropsTheVideoAndWritesTheRest) {
    if (!onPath("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Environment env(
        {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    for (const bool withVideo : {false, true}) {
        SCOPED_TRACE(withVideo ? "with --video" : "without --video");
        for (const char* name : {"state.json", "rec.txt"}) std::filesystem::remove(file(name));
        std::vector<std::string> args = {
            "--playdemo",   std::string(KV_BENCH_DIR "/demos/whole_run.txt"),
            "--record",     file("rec.txt"),
            "--dump-state", file("state.json"),
            "--speed",      "400"};
        if (withVideo) args.insert(args.end(), {"--video", file("window.webm")});
        const pid_t pid = startProcess(KV_GAME_BINARY, args, KV_DATA_DIR, file("out.txt"),
                                       file("err.txt"), env.get());
        Child game(pid);
        if (withVideo) {
            ASSERT_TRUE(underWay(game, "window.webm")) << readWhole(file("err.txt"));
        } else {
            std::this_thread::sleep_for(3s);
        }
        ::kill(pid, SIGINT);
        EXPECT_EQ(game.exitWithin(10s), withVideo ? 128 + SIGINT : 0) << readWhole(file("err.txt"));
        EXPECT_TRUE(startsWith(readWhole(file("rec.txt")), "kelvotrane-demo 1\n"));
        EXPECT_TRUE(startsWith(readWhole(file("state.json")), "{\"titleX\":"));
        EXPECT_EQ(files(), (std::vector<std::string>{"cut.txt", "err.txt", "out.txt", "rec.txt",
                                                     "state.json"}));
    }
}

}  // namespace
}  // namespace kv
