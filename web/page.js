"use strict";
// The page around the game: the canvas it draws on, the notes and buttons, demos in and out,
// the service worker that keeps it for playing offline. The game (kelvotrane.js, or where the
// browser cannot switch stacks kelvotrane-asyncify.js; this script loads one) reaches the
// page through Module.kvPage; the page's other modules reach the game through
// window.kelvotrane (press, state) and hear of runs by the events "kelvotrane-started" and
// "kelvotrane-ended" on window, whose detail is the run.
var Module = (function () {
  const $ = (id) => document.getElementById(id);
  const stage = $("stage");
  const canvas = $("screen");
  const context = canvas.getContext("2d", { alpha: false });
  const params = new URLSearchParams(location.search);
  const speed = Number(params.get("speed")) > 0 ? Number(params.get("speed")) : 100;
  // The build this page belongs to: every file it loads is asked for by it.
  const build = document.querySelector('meta[name="kelvotrane-build"]').content;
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

  // One line under the side column's buttons, saying what their last press could not do;
  // an empty text takes it away.
  function tell(text) {
    $("buttons-problem").textContent = text;
    $("buttons-problem").hidden = !text;
    if (text) console.warn("kelvotrane: " + text);
  }

  function saveDemo() {
    tell("");
    if (!ready) {
      tell("Nothing to save yet: the game is still loading.");
      return;
    }
    const text = UTF8ToString(Module._kv_demo_text());
    if (!text) {
      tell("Nothing to save yet: play a game first.");
      return;
    }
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

  // The picture on the canvas: 320 x 200 colour numbers (255 for a colour of no number).
  function picture() {
    const data = context.getImageData(0, 0, 320, 200).data;
    const indices = new Uint8Array(320 * 200);
    for (let i = 0; i < indices.length; i++) {
      const rgb = (data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2];
      const n = palette.indexOf(rgb);
      indices[i] = n < 0 ? 255 : n;
    }
    return indices;
  }

  // The canvas is the game's 320 x 200 and the compositor enlarges it, without blending
  // (image-rendering: pixelated), to the largest 4:3 box that fits the stage, in whole
  // device pixels and centred, so that the picture stays sharp at every size.
  function layout() {
    const r = stage.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const width = Math.floor(r.width * ratio);
    const height = Math.floor(r.height * ratio);
    let w = Math.min(width, Math.floor((height * 4) / 3));
    let h = Math.round((w * 3) / 4);
    if (h > height) {
      h = height;
      w = Math.round((h * 4) / 3);
    }
    const place = { x: Math.floor((width - w) / 2), y: Math.floor((height - h) / 2), w, h };
    canvas.style.left = place.x / ratio + "px";
    canvas.style.top = place.y / ratio + "px";
    canvas.style.width = place.w / ratio + "px";
    canvas.style.height = place.h / ratio + "px";
    page.placement = place;
  }

  // The text grid of the picture on the canvas, read with the game's own font.
  function screenText() {
    if (!ready) return { text: new Array(25).fill(""), color: [] };
    HEAPU8.set(picture(), Module._kv_picture());
    return JSON.parse(UTF8ToString(Module._kv_screen_json()));
  }

  const page = {
    // Where the picture lies on the stage, in device pixels.
    placement: { x: 0, y: 0, w: 320, h: 240 },
    presents: 0,
    running: false,
    runningReplay: false,
    replaying: null,
    runs: [],
    speedPercent: () => speed,
    // ?ticketwait=MS: how long a game leaving its title waits for the board's ticket (the game
    // takes 50 to 5000; anything else leaves its own).
    ticketWaitMs: () => Number(params.get("ticketwait")) || 0,
    // What the status line says while a game is played ("Playing." when empty), as the board's
    // client sets it for the day's run; every game over takes it away.
    playing: "",
    setPlaying(text) {
      page.playing = text;
      if (page.running && !page.runningReplay) setStatus(text || "Playing.");
    },
    // Wakes the game from its sleep to look again (an answer it waits for has come).
    wake() {
      const sleeper = Module.kvSleeper;
      if (sleeper && sleeper.wake) sleeper.wake();
    },
    // A game of the run has ended at its game over, with its demo: to the list of the best.
    gameOver(game) {
      page.setPlaying("");
      if (page.kept) page.kept(game);
    },
    // A present: the rectangles of the game's pixels that changed (`count` of them at
    // `parts`, each x, y, w, h as 32-bit integers), from its picture in the module's memory.
    present(pixels, parts, count) {
      if (!image || image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== pixels) {
        image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, 320 * 200 * 4), 320, 200);
      }
      for (let i = 0, at = parts >> 2; i < count; i++, at += 4) {
        context.putImageData(image, 0, 0, HEAP32[at], HEAP32[at + 1], HEAP32[at + 2], HEAP32[at + 3]);
      }
      page.presents++;
    },
    toggleFullscreen,
    started(isReplay) {
      page.running = true;
      page.runningReplay = isReplay;
      $("note").hidden = true;
      $("loading").hidden = true;
      page.playing = "";
      setStatus(isReplay ? "Replaying " + page.replaying + " (keys are ignored)." : "Playing.");
      window.dispatchEvent(new CustomEvent("kelvotrane-started", {
        detail: { replay: isReplay, replayed: isReplay ? page.replaying : null } }));
    },
    ended(run) {
      page.running = false;
      run.replayed = run.replay ? page.replaying : null;
      page.runs.push(run);
      if (run.status !== 0) {
        setStatus("Stopped by an error.");
        showNote(run.replay ? "The demo cannot be replayed." : "The game cannot run.",
                 run.message);
        console.error(run.message);
      } else {
        setStatus("The game has ended.");
        showNote(run.replay ? "The demo has ended." : "The game has ended.", run.message || undefined);
      }
      window.dispatchEvent(new CustomEvent("kelvotrane-ended", { detail: run }));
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

  // A button or link reached with Tab takes Enter and Space itself, a field being typed in
  // every key; the game gets every other key.
  window.addEventListener("keydown", (event) => {
    const target = event.target;
    const tag = target && target.tagName;
    const typing = tag === "INPUT" && target.type !== "file";
    if (typing || ((tag === "BUTTON" || tag === "INPUT" || tag === "A") &&
                   (event.key === "Enter" || event.key === " "))) {
      event.stopImmediatePropagation();
    }
  }, true);

  new ResizeObserver(layout).observe(stage);
  layout();

  // A press from one of the page's own controls, named as a keyboard event names its key:
  // press("ArrowLeft"), press("KeyA", "a"), press("Enter").
  function press(code, key = code) {
    if (ready) Module.ccall("kv_key_down", null, ["string", "string"], [code, key]);
  }

  // Where the game is: whether it has loaded, whether a run is under way and whether it is a
  // replay, its frame and virtual seconds.
  function state() {
    if (!ready) return { ready: false };
    return { ready: true, running: page.running, replay: page.running && page.runningReplay,
             frame: Module._kv_frame(), virtualSeconds: Module._kv_virtual_seconds() };
  }

  window.kelvotrane = { page, picture, screenText, replay, press, state, build, tell };

  // Once visited, the page plays without the network: its service worker keeps this build's
  // files. Where there are no service workers (a file:// page, some private windows) or the
  // worker cannot be had, the page plays as it is, online.
  const workers = navigator.serviceWorker;
  if (workers && /^https?:$/.test(location.protocol)) {
    workers.addEventListener("message", (event) => {
      // The worker found what it kept damaged and dropped it: load afresh.
      if (event.data && event.data.type === "kelvotrane-reload") location.reload();
    });
    const kept = () => {
      $("offline").textContent = "Kept for playing offline; the browser's menu can install " +
                                 "it as an app.";
    };
    // Registering looks for a new build on the server: not while the browser is offline
    // (the page came from what the worker keeps, then).
    window.addEventListener("load", () => {
      if (!navigator.onLine) {
        if (workers.controller) kept();
        return;
      }
      workers.register("sw.js").then(() => workers.ready).then(kept)
        .catch((error) => console.info("kelvotrane: not kept for offline play:", String(error)));
    });
  }

  // The game built for stack switching where the browser has it, else the Asyncify build
  // (web/web.mk says how they differ); ?engine=asyncify asks for the second anyway.
  const switching = typeof WebAssembly.Suspending === "function" &&
                    typeof WebAssembly.promising === "function" &&
                    params.get("engine") !== "asyncify";
  const engine = switching ? "kelvotrane" : "kelvotrane-asyncify";
  page.engine = switching ? "stack switching" : "asyncify";
  const locateFile = (name) => name + "?v=" + build;
  // After the page's other scripts, as its last script tag would be.
  document.addEventListener("DOMContentLoaded", () => {
    const script = document.createElement("script");
    script.src = locateFile(engine + ".js");
    script.onerror = () => Module.onAbort("the game's " + engine + ".js could not be loaded");
    document.body.appendChild(script);
  });

  // Stack switching: the game's one sleeping import suspends main() on the promise it
  // returns. An error that ends main() shows as a stop of the game.
  function instantiateSwitching(imports, receive) {
    imports.env.kv_sleep = new WebAssembly.Suspending(imports.env.kv_sleep);
    const instantiated = (result) => {
      const exports = Object.assign({}, result.instance.exports);
      const main = WebAssembly.promising(result.instance.exports.main);
      exports.main = (argc, argv) => {
        main(argc, argv).catch((error) => Module.onAbort(error.message || String(error)));
        return 0;
      };
      receive({ exports }, result.module);
    };
    const url = locateFile(engine + ".wasm");
    fetch(url, { credentials: "same-origin" })
      .then((response) => {
        if (!response.ok) throw new Error(url + ": the server answered " + response.status);
        return response.arrayBuffer();
      })
      .then((bytes) => WebAssembly.instantiate(bytes, imports))
      .then(instantiated, (error) => Module.onAbort(error.message || String(error)));
    return {};
  }

  return {
    kvPage: page,
    canvas,
    locateFile,
    instantiateWasm: switching ? instantiateSwitching : undefined,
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
