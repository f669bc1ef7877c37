#include "fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/headless_backend.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/program.h"
#include "records/demo_file.h"
#include "sprites/image_layout.h"
#include "sprites/sprite_set.h"

namespace kv {

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

void writeFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) broken(std::string("cannot write ") + name);
    if (size > 0 && std::fwrite(data, 1, size, f) != size) broken("short write");
    std::fclose(f);
}

// The user sees exactly one line, so a report must be one.
void checkReport(const ProgramExit& e) {
    if (e.status != 1) broken("status " + std::to_string(e.status));
    if (e.message.empty() || e.message.find('\n') != std::string::npos)
        broken("report is not one line: " + e.message);
}

// Every pixel inside the drawn part of the image is the image's, every other one untouched.
void checkPut(std::span<const std::int16_t> image, long long left, long long top) {
    const int width = image[0];
    const int height = image[1];
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const long long col = x - left, row = y - top;
            const bool inside = col >= 0 && col < width && row >= 0 && row < height;
            const int want =
                inside ? imagePixel(image, static_cast<int>(col), static_cast<int>(row)) : 0;
            if (machine().pixel(x, y) != want)
                broken("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(machine().pixel(x, y)) + ", not " + std::to_string(want));
        }
    }
}

}  // namespace

void fuzzSpriteSet(const std::uint8_t* data, std::size_t size) {
    if (size < kSpriteInputPrefix) return;
    const std::size_t rest = size - kSpriteInputPrefix;
    std::size_t setBytes = data[0] | (static_cast<std::size_t>(data[1]) << 8);
    if (setBytes > rest) setBytes = rest;
    const long long left = 2LL * data[2] - 100;
    const long long top = static_cast<long long>(data[3]) - 28;
    const std::uint8_t* files = data + kSpriteInputPrefix;
    writeFile("F.SET", files, setBytes);
    writeFile("F.GRH", files + setBytes, rest - setBytes);

    HeadlessBackend headless;
    Machine& m = machine();
    m = Machine{};
    m.backend = &headless;
    SpriteSet set{};
    try {
        loadSpriteSet("F", set);
    } catch (const ProgramExit& e) {
        checkReport(e);
        m.backend = nullptr;
        return;
    }
    const std::span<const std::int16_t> image = imageOf(set);
    // A set that loads holds the whole of its image 0.
    if (image.size() < 2 || image[0] <= 0 || image[1] <= 0 ||
        imageWords(image[0], image[1]) > image.size())
        broken("loaded an image 0 that does not fit its set");
    putImage(static_cast<double>(left), static_cast<double>(top), image);
    checkPut(image, left, top);
    m.backend = nullptr;
}

void fuzzDemo(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Demo demo;
    try {
        demo = parseDemo(text);
    } catch (const DemoError& e) {
        if (e.line < 1 || e.reason.empty() || e.reason.find('\n') != std::string::npos)
            broken("bad error: line " + std::to_string(e.line) + ": " + e.reason);
        return;
    }
    std::string written = demoHeader(demo.clockSeconds, demo.start.value_or(GameStart{}));
    for (const ScriptedPress& p : demo.presses) {
        if (p.kind == ScriptedPress::Kind::AtTime) {
            written += pressLine(p.at, p.key);
        } else {
            written += "frame " + std::to_string(p.frame) + " " + pressName(p.key) + "\n";
        }
    }
    Demo again;
    try {
        again = parseDemo(written);
    } catch (const DemoError& e) {
        broken("a demo written from a good one does not read: line " + std::to_string(e.line) +
               ": " + e.reason);
    }
    // The clock line is written to the millisecond; once written it stays.
    if (formatClock(again.clockSeconds) != formatClock(demo.clockSeconds))
        broken("clock changed: " + formatClock(demo.clockSeconds));
    // A game from program start is written as version 1, which has no start lines.
    if (again.start.value_or(GameStart{}) != demo.start.value_or(GameStart{}))
        broken("the game's start changed");
    if (again.presses.size() != demo.presses.size()) broken("press count changed");
    for (std::size_t i = 0; i < demo.presses.size(); ++i) {
        const ScriptedPress& a = demo.presses[i];
        const ScriptedPress& b = again.presses[i];
        if (a.kind != b.kind || a.key != b.key ||
            (a.kind == ScriptedPress::Kind::AtTime ? a.at != b.at : a.frame != b.frame))
            broken("press " + std::to_string(i + 1) + " changed");
    }
}

}  // namespace kv
