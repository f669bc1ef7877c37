#include "app/run_logs.h"

#include "app/state_json.h"
#include "core/game_state.h"
#include "machine/program.h"
#include "records/demo_file.h"

namespace kv {

void TraceLog::frameEnds(std::uint64_t frame) {
    std::string line =
        "{\"frame\":" + std::to_string(frame) + ",\"units\":" + formatUnits(machine().now) + ',';
    appendStateFields(line, game);
    line += "}\n";
    // Whole lines as the frames end, so that a watcher of the file sees each one at once.
    out_ << line << std::flush;
}

std::string toneLine(const Tone& tone) {
    std::string line = formatUnits(tone.start) + '\t' + std::to_string(tone.pitchHz) + '\t';
    appendJsonNumber(line, tone.durationTicks);
    line += '\n';
    return line;
}

void ToneLog::toneStarted(const Tone& tone) {
    out_ << toneLine(tone);
}

void FrameLimit::frameBegins(std::uint64_t frame) {
    if (frame <= lastFrame_) return;
    reached_ = true;
    terminate();
}

}  // namespace kv
