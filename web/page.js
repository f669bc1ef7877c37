"use strict";
// The page around the game: the canvas it draws on, the notes and buttons, demos in and out.
// The game (kelvotrane.js) reaches the page through Module.kvPage.
var Module = (function () {
  const $ = (id) => document.getElementById(id);
  const stage = $("stage");
  const canvas = $("screen");
  const context = canvas.getContext("2d", { alpha: false });
  const params = new URLSearchParams(location.search);
  const speed = Number(params.get("speed")) > 0 ? Number(params.get("speed")) : 100;
  const palette = [
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
  ];
  let image = null;
  let ready = false;
  let muted = false;

  function setStatus(text) {
    $("status").textContent = text;
  }

  function showNote(text, error) {
    $("note-text").textContent = text;
    $("save-note").hidden = Boolean(error);
    $("note-error").textContent = error || "";
    $("note-error").hidden = !error;
    $("note").hidden = false;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
  }

  function playAgain() {
    if (ready) Module._kv_play_again();
  }

  function saveDemo() {
    if (!ready) return;
    const text = UTF8ToString(Module._kv_demo_text());
    if (!text) return;
    const stamp = new Date().toISOString().replace(/[-:]/g, "").replace("T", "-").slice(0, 15);
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
    link.download = "kelvotrane-" + stamp + ".txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  async function replay(file) {
    if (!ready || !file) return;
    const text = await file.text();
    const name = "/demos/" + (file.name.replace(/[\/\\]/g, "_") || "demo.txt");
    FS.mkdirTree("/demos");
    FS.writeFile(name, text);
    Module.kvPage.replaying = file.name;
    Module.ccall("kv_replay", null, ["string"], [name]);
  }

  // The picture as the canvas shows it, read back at the middle of each of the game's
  // pixels: 320 x 200 colour numbers (255 for a colour of no number).
  function picture() {
    const p = Module.kvPage.placement;
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const indices = new Uint8Array(320 * 200);
    for (let y = 0; y < 200; y++) {
      const cy = Math.floor(p.y + ((y + 0.5) * p.h) / 200);
      for (let x = 0; x < 320; x++) {
        const cx = Math.floor(p.x + ((x + 0.5) * p.w) / 320);
        const i = (cy * canvas.width + cx) * 4;
        const rgb = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        const n = palette.indexOf(rgb);
        indices[y * 320 + x] = n < 0 ? 255 : n;
      }
    }
    return indices;
  }

  // The text grid of the picture on the canvas, read with the game's own font.
  function screenText() {
    if (!ready) return { text: new Array(25).fill(""), color: [] };
    HEAPU8.set(picture(), Module._kv_picture());
    return JSON.parse(UTF8ToString(Module._kv_screen_json()));
  }

  const page = {
    placement: { x: 0, y: 0, w: 320, h: 240 },
    presents: 0,
    puts: 0,
    replaying: null,
    runs: [],
    speedPercent: () => speed,
    canvasSize() {
      const r = stage.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      return [
        Math.min(8192, Math.max(1, Math.round(r.width * ratio))),
        Math.min(8192, Math.max(1, Math.round(r.height * ratio))),
      ];
    },
    put(pixels, width, height, x, y, w, h) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      if (!image || image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== pixels ||
          image.width !== width || image.height !== height) {
        image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4),
                              width, height);
      }
      context.putImageData(image, 0, 0, x, y, w, h);
      page.puts++;
    },
    presented() {
      page.presents++;
    },
    placed(x, y, w, h) {
      page.placement = { x, y, w, h };
    },
    toggleFullscreen,
    started(isReplay) {
      $("note").hidden = true;
      $("loading").hidden = true;
      setStatus(isReplay ? "Replaying " + page.replaying + " (keys are ignored)." : "Playing.");
    },
    ended(run) {
      run.replayed = run.replay ? page.replaying : null;
      page.runs.push(run);
      if (run.status !== 0) {
        setStatus("Stopped by an error.");
        showNote(run.replay ? "The demo cannot be replayed." : "The game cannot run.",
                 run.message);
        console.error(run.message);
      } else {
        setStatus("The game has ended.");
        showNote(run.replay ? "The demo has ended." : "The game has ended.");
      }
    },
  };

  // Buttons do their work once; afterwards the keys are the game's again.
  function button(id, action) {
    $(id).addEventListener("click", (event) => {
      event.currentTarget.blur();
      action();
    });
  }
  button("fullscreen", toggleFullscreen);
  button("corner-fullscreen", toggleFullscreen);
  button("again", playAgain);
  button("again-note", playAgain);
  button("save", saveDemo);
  button("save-note", saveDemo);
  button("open", () => $("demo-file").click());
  button("sound", () => {
    muted = !muted;
    $("sound").textContent = muted ? "Sound: off" : "Sound: on";
    $("sound").setAttribute("aria-pressed", String(!muted));
    if (ready) Module._kv_set_muted(muted ? 1 : 0);
  });
  $("demo-file").addEventListener("change", (event) => {
    replay(event.target.files[0]);
    event.target.value = "";
  });

  let dragDepth = 0;
  window.addEventListener("dragenter", (event) => {
    event.preventDefault();
    dragDepth++;
    $("drop").hidden = false;
  });
  window.addEventListener("dragleave", () => {
    if (--dragDepth <= 0) {
      dragDepth = 0;
      $("drop").hidden = true;
    }
  });
  window.addEventListener("dragover", (event) => event.preventDefault());
  window.addEventListener("drop", (event) => {
    event.preventDefault();
    dragDepth = 0;
    $("drop").hidden = true;
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file) replay(file);
  });

  // A button reached with Tab takes Enter and Space itself; the game gets every other key.
  window.addEventListener("keydown", (event) => {
    const tag = event.target && event.target.tagName;
    if ((tag === "BUTTON" || tag === "INPUT") && (event.key === "Enter" || event.key === " ")) {
      event.stopImmediatePropagation();
    }
  }, true);

  new ResizeObserver(() => {
    if (ready) Module._kv_resized();
  }).observe(stage);

  window.kelvotrane = { page, picture, screenText, replay };

  return {
    kvPage: page,
    canvas,
    onRuntimeInitialized() {
      ready = true;
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort(what) {
      $("loading").hidden = true;
      setStatus("Stopped.");
      showNote("The game stopped.", "kelvotrane: " + what);
    },
  };
})();
