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

  function download(chunks, type) {
    const stamp = new Date().toISOString().replace(/[-:]/g, "").replace("T", "-").slice(0, 15);
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob(chunks, { type: type || "video/webm" }));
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
    recorder.onstop = () => {
      picture.stop();
      for (const track of stream.getTracks()) track.stop();
      if (sound) sound.stop();
      if (chunks.length > 0) download(chunks, recorder.mimeType);
    };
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
  window.kelvotrane.video = { recording: () => recording !== null };
})();
