#pragma once
#include <ostream>
#include <vector>

#include "machine/backend.h"

namespace kv {

// --trace: one JSON object per line at the end of each frame: frame, units and every
// GameState field.
class TraceLog final : public RunObserver {
  public:
    explicit TraceLog(std::ostream& out) : out_(out) {}
    void frameEnds(std::uint64_t frame) override;

  private:
    std::ostream& out_;
};

// --tones: one line per tone, tab-separated: start in delay units, Hz, ticks.
class ToneLog final : public RunObserver {
  public:
    explicit ToneLog(std::ostream& out) : out_(out) {}
    void toneStarted(const Tone& tone) override;

  private:
    std::ostream& out_;
};

// Keeps every tone of the run, for tests and benchmarks.
class ToneCollector final : public RunObserver {
  public:
    explicit ToneCollector(std::vector<Tone>& tones) : tones_(tones) {}
    void toneStarted(const Tone& tone) override { tones_.push_back(tone); }

  private:
    std::vector<Tone>& tones_;
};

// --frames N: ends the run as F1 would at the start of frame N + 1.
class FrameLimit final : public RunObserver {
  public:
    explicit FrameLimit(std::uint64_t lastFrame) : lastFrame_(lastFrame) {}
    void frameBegins(std::uint64_t frame) override;
    bool reached() const { return reached_; }

  private:
    std::uint64_t lastFrame_;
    bool reached_ = false;
};

std::string toneLine(const Tone& tone);

}  // namespace kv
