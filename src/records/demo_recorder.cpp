#include "records/demo_recorder.h"

#include "records/demo_file.h"

namespace kv {

DemoRecorder::DemoRecorder(std::ostream& out, double clockSeconds, const GameStart& start)
    : out_(out) {
    out_ << demoHeader(clockSeconds, start) << std::flush;
}

void DemoRecorder::pressDelivered(VirtualNs now, Press press) {
    // F1 is served at the dispatch point that delivers it whenever it has its handler, and
    // that handler always ends the run.
    const KeySlot& f1 = machine().keys[static_cast<int>(GameKey::F1)];
    if (press.key == Press::Key::F1 && f1.enabled && f1.handler != nullptr) quitRecorded_ = true;
    out_ << pressLine(now, press) << std::flush;
}

void DemoRecorder::startStateSet(VirtualNs at, std::uint32_t randomState) {
    out_ << startStateLine(at, randomState) << std::flush;
}

void DemoRecorder::runTerminated(VirtualNs at) {
    if (quitRecorded_) return;
    out_ << pressLine(at, Press::of(Press::Key::F1)) << std::flush;
}

}  // namespace kv
