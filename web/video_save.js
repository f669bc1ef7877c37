"use strict";
// "Save as video": the browser's own MediaRecorder records the picture and the game's sound from
// one press of the button to the next, or to the game's end, and the page downloads the WebM.
// The game's canvas is its own 320 x 200, which the page enlarges; the video gets a copy of it
// enlarged to 960 x 720 (4:3), pixel for nearest pixel, redrawn at every animation frame.
(function () {
  const button = document.getElementById("save-video");
  if (!button) return;
  if (typeof MediaRecorder === "undefined" || !HTMLCanvasElement.prototype.captureStream) {
    button.disabled = true;
    button.title = "This browser cannot record the page";
    return;
  }
  const idleLabel = button.textContent;
  const tell = (text) => window.kelvotrane.tell(text);
  let recording = null;

  function mimeType() {
    for (const type of ["video/webm;codecs=vp9,opus", "video/webm;codecs=vp8,opus", "video/webm"])
      if (MediaRecorder.isTypeSupported(type)) return type;
    return "";
  }

  // The game's sound as a stream, the audio started by this press if no key has yet.
  function soundTap() {
    if (Module._kv_start_audio) Module._kv_start_audio();
    const audio = Module.kvAudio;
    if (!audio) return null;
    // A quiet page puts its audio to sleep, which would stop the recording's sound track.
    audio.keepAwake = true;
    audio.context.resume();
    const tap = audio.context.createMediaStreamDestination();
    audio.node.connect(tap);
    return {
      tracks: tap.stream.getAudioTracks(),
      stop() {
        audio.node.disconnect(tap);
        audio.keepAwake = false;
      },
    };
  }

  // EBML, WebM's container: every element is an ID and a size, each a variable-length integer
  // whose first byte's leading zeros say how many bytes follow. An ID keeps its marker bit; a
  // size loses it, and a size of all ones is unknown (a stream written as it goes).
  function number(bytes, at, isId) {
    if (at >= bytes.length) return null;
    let length = 1;
    while (length <= 8 && !(bytes[at] & (0x100 >> length))) length++;
    if (length > 8 || at + length > bytes.length) return null;
    let value = isId ? bytes[at] : bytes[at] & (0xff >> length);
    let ones = value === 0xff >> length;
    for (let i = 1; i < length; i++) {
      value = value * 256 + bytes[at + i];
      ones = ones && bytes[at + i] === 0xff;
    }
    return { value, length, unknown: !isId && ones };
  }

  function element(bytes, at) {
    const id = number(bytes, at, true);
    const size = id && number(bytes, at + id.length, false);
    if (!size) return null;
    const start = at + id.length + size.length;
    return { id: id.value, at, start, end: size.unknown ? null : start + size.value };
  }

  function unsigned(bytes, from, to) {
    let value = 0;
    for (let i = from; i < to; i++) value = value * 256 + bytes[i];
    return value;
  }

  // An element's ID and its size written in eight bytes (room for any size).
  function head(idBytes, size) {
    const out = new Uint8Array(idBytes.length + 8);
    out.set(idBytes);
    out[idBytes.length] = 0x01;
    for (let i = out.length - 1; i > idBytes.length; i--, size = Math.floor(size / 256)) {
      out[i] = size % 256;
    }
    return out;
  }

  function joined(parts) {
    const out = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
    let filled = 0;
    for (const part of parts) {
      out.set(part, filled);
      filled += part.length;
    }
    return out;
  }

  const SEGMENT = 0x18538067, SEEK_HEAD = 0x114d9b74, INFO = 0x1549a966, CLUSTER = 0x1f43b675;
  const BLOCK_GROUP = 0xa0, BLOCK = 0xa1, SIMPLE_BLOCK = 0xa3, TIMECODE = 0xe7;
  const DURATION = 0x4489;

  // The recorder writes its WebM as it goes, so the file never says how long it is: players
  // show no length and have no end to seek along. This writes the time of its last
  // frame into the segment's Info as its Duration: `data` is the file with it, or null for a
  // file with no frame or not laid out as the recorder lays it out (a SeekHead, say, whose
  // offsets a longer Info would break); `frame` says whether it holds a frame.
  function withDuration(bytes) {
    const header = element(bytes, 0);
    const segment = header && header.end !== null && element(bytes, header.end);
    if (!segment || segment.id !== SEGMENT) return { data: null, frame: false };
    const segmentEnd = segment.end === null ? bytes.length : Math.min(segment.end, bytes.length);
    let info = null;
    let seekHead = false;
    let clusterTime = 0;
    let last = -1;
    // The segment's elements in order, going into clusters and block groups (a cluster's size
    // may be unknown: it ends where the next one starts).
    for (let at = segment.start; at < segmentEnd;) {
      const e = element(bytes, at);
      if (!e) break;  // a last element cut short
      if (e.id === CLUSTER || e.id === BLOCK_GROUP) {
        at = e.start;
        continue;
      }
      if (e.end === null || e.end > bytes.length) break;
      if (e.id === SEEK_HEAD) seekHead = true;
      if (e.id === INFO && !info) info = e;
      if (e.id === TIMECODE) clusterTime = unsigned(bytes, e.start, e.end);
      if (e.id === SIMPLE_BLOCK || e.id === BLOCK) {
        const track = number(bytes, e.start, false);
        const at16 = e.start + (track ? track.length : 0);
        if (track && at16 + 2 <= e.end) {
          const relative = (bytes[at16] << 24 >> 16) | bytes[at16 + 1];
          last = Math.max(last, clusterTime + relative);
        }
      }
      at = e.end;
    }
    const frame = last >= 0;
    // A segment of known size would have to grow with Info; the recorder's has none.
    if (!info || seekHead || segment.end !== null || !frame) return { data: null, frame };
    // Info's own elements but an old Duration, then the Duration, in the units of the blocks'
    // timestamps (Info's TimecodeScale).
    const kept = [];
    for (let at = info.start; at < info.end;) {
      const e = element(bytes, at);
      if (!e || e.end === null || e.end > info.end) return { data: null, frame };
      if (e.id !== DURATION) kept.push(bytes.subarray(e.at, e.end));
      at = e.end;
    }
    const duration = new Uint8Array(11);
    duration.set([0x44, 0x89, 0x88]);
    new DataView(duration.buffer).setFloat64(3, last);
    const content = joined([...kept, duration]);
    const newInfo = joined([head([0x15, 0x49, 0xa9, 0x66], content.length), content]);
    return { data: joined([bytes.subarray(0, info.at), newInfo, bytes.subarray(info.end)]), frame };
  }

  function download(data, type) {
    const stamp = new Date().toISOString().replace(/[-:]/g, "").replace("T", "-").slice(0, 15);
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([data], { type: type || "video/webm" }));
    link.download = "kelvotrane-" + stamp + ".webm";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // A 960 x 720 canvas that follows the game's until stop() is called.
  function enlargedPicture() {
    const big = document.createElement("canvas");
    big.width = 960;
    big.height = 720;
    const context = big.getContext("2d", { alpha: false });
    let frame = 0;
    const draw = () => {
      context.imageSmoothingEnabled = false;
      context.drawImage(Module.canvas, 0, 0, big.width, big.height);
      frame = requestAnimationFrame(draw);
    };
    draw();
    return { canvas: big, stop: () => cancelAnimationFrame(frame) };
  }

  function start() {
    const picture = enlargedPicture();
    const stream = picture.canvas.captureStream(60);
    const sound = soundTap();
    if (sound) for (const track of sound.tracks) stream.addTrack(track);
    const type = mimeType();
    const recorder = new MediaRecorder(stream, type ? { mimeType: type } : undefined);
    const chunks = [];
    recorder.ondataavailable = (event) => {
      if (event.data.size > 0) chunks.push(event.data);
    };
    let failed = null;
    recorder.onerror = (event) => {
      failed = event.error ? event.error.message : "the browser stopped it";
    };
    recorder.onstop = async () => {
      picture.stop();
      for (const track of stream.getTracks()) track.stop();
      if (sound) sound.stop();
      const type = recorder.mimeType || "video/webm";
      const bytes = new Uint8Array(await new Blob(chunks, { type }).arrayBuffer());
      const timed = withDuration(bytes);
      if (failed) {
        tell("The video could not be recorded: " + failed + ".");
      } else if (timed.data) {
        download(timed.data, type);
      } else if (!timed.frame) {
        // Stopped before the recorder had a frame (two quick presses).
        tell("No video saved: it was stopped before its first frame. Press Save as video, " +
             "and again once there is something to keep.");
      } else {
        download(bytes, type);
        tell("The video is saved without its length: the browser wrote it in a way this page " +
             "does not know.");
      }
    };
    tell("");
    recorder.start(1000);
    recording = recorder;
    button.textContent = "Stop and save video";
    button.setAttribute("aria-pressed", "true");
  }

  function stop() {
    if (!recording) return;
    recording.stop();
    recording = null;
    button.textContent = idleLabel;
    button.setAttribute("aria-pressed", "false");
  }

  button.addEventListener("click", (event) => {
    event.currentTarget.blur();
    if (recording) stop();
    else start();
  });
  // The game's end ends the recording too.
  const ended = Module.kvPage.ended;
  Module.kvPage.ended = function (run) {
    ended.call(this, run);
    stop();
  };
  window.kelvotrane.video = { recording: () => recording !== null, withDuration };
})();
