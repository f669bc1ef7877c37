"use strict";
// Watching a run of the board the page is served by (index.html?watch=ID): its demo, from the
// board, replayed as the page's Replay does (keys are ignored), with a pause, 1x to 8x and a
// bar that shows how far it is. Faster, the game takes its steps as at 1x and only the
// browser's animation frames are drawn: the picture skips the game's frames, not the game.
(function () {
  const $ = (id) => document.getElementById(id);
  const id = new URLSearchParams(location.search).get("watch");
  if (!id || !/^\d{1,18}$/.test(id) || !/^https?:$/.test(location.protocol)) return;
  const api = (path) => new URL("../api/" + path, location.href).href;
  const file = "run-" + id + ".txt";
  const SPEEDS = [1, 2, 4, 8];
  let run = null;
  let demo = "";
  let framesBefore = 0;
  let lastPressSeconds = 0;
  let startSeconds = 0;
  let speed = 1;
  let paused = false;
  let watching = false;
  let ticker = 0;

  const game = () => window.kelvotrane;
  const module = () => window.Module;

  function say(text) {
    $("watch-state").textContent = text;
  }

  // Where the game starts in its run and where its last press is, from the demo's lines: the
  // bar's measure while the board has not replayed the run yet (it then knows its frames).
  function readDemo(text) {
    const lines = text.split("\n");
    for (const line of lines) {
      const m = /^(start|frames) (\d+)/.exec(line);
      if (m && m[1] === "frames") framesBefore = Number(m[2]);
      if (m && m[1] === "start") startSeconds = (Number(m[2]) * 4) / 1e6;
      const press = /^(\d+(?:\.\d+)?) \S/.exec(line);
      if (press) lastPressSeconds = (Number(press[1]) * 4) / 1e6;
    }
  }

  function progress() {
    const state = game().state();
    if (!state.ready || !state.replay) return null;
    if (run.frames > 0) return Math.min(1, Math.max(0, (state.frame - framesBefore) / run.frames));
    const span = lastPressSeconds - startSeconds;
    if (span <= 0) return null;
    return Math.min(0.99, Math.max(0, (state.virtualSeconds - startSeconds) / span));
  }

  function showProgress() {
    const p = progress();
    const bar = $("watch-progress");
    if (p === null) return;
    bar.value = p;
    bar.textContent = Math.round(p * 100) + "%";
    bar.setAttribute("aria-valuetext", Math.round(p * 100) + "%");
  }

  // The bar is looked at four times a second while the run plays and the page is shown.
  function tick() {
    clearInterval(ticker);
    ticker = 0;
    if (watching && !paused && !document.hidden) ticker = setInterval(showProgress, 250);
  }
  document.addEventListener("visibilitychange", tick);

  function setSpeed(n) {
    speed = n;
    for (const b of document.querySelectorAll("#watch-speeds button")) {
      b.setAttribute("aria-pressed", String(Number(b.dataset.speed) === n));
    }
    if (watching) module()._kv_set_speed(n * game().page.speedPercent());
  }

  function setPaused(p) {
    paused = p;
    $("watch-pause").textContent = p ? "Go on" : "Pause";
    $("watch-pause").setAttribute("aria-pressed", String(p));
    if (watching) module()._kv_set_paused(p ? 1 : 0);
    tick();
  }

  // How a verified run was played, as the board marks it.
  function played(r) {
    if (r.status !== "verified" || typeof r.live !== "boolean") return "";
    if (r.live) return " Played live.";
    return r.liveReason ? " Not live: " + r.liveReason + "." : " Not live.";
  }

  function start() {
    game().replay(new File([demo], file, { type: "text/plain" }));
  }

  window.addEventListener("kelvotrane-started", (event) => {
    watching = event.detail.replay && event.detail.replayed === file;
    $("watch-again").hidden = true;
    if (!watching) {
      tick();
      return;
    }
    setPaused(false);
    setSpeed(speed);
    say("Watching run " + id + " of " + run.name + (run.score !== null ? ": " + run.score +
        " points, level " + run.level : "") + "." + played(run) + " Keys are ignored.");
    tick();
  });
  window.addEventListener("kelvotrane-ended", (event) => {
    if (!watching || !event.detail.replay) return;
    watching = false;
    tick();
    if (event.detail.status === 0) {
      $("watch-progress").value = 1;
      say("Run " + id + " of " + run.name + " watched to its end.");
    }
    $("watch-again").hidden = false;
  });

  // The watch's buttons keep the focus: keys do nothing to a replay, and one who uses the
  // keyboard goes on from the button.
  function button(id, action) {
    $(id).addEventListener("click", action);
  }

  async function load() {
    $("watch").hidden = false;
    say("Fetching run " + id + " from the board…");
    try {
      const info = await fetch(api("runs/" + id), { cache: "no-store" });
      const body = await info.json().catch(() => ({}));
      if (!info.ok) throw new Error(body.error || "the board answered " + info.status);
      const file = await fetch(api("runs/" + id + "/demo"), { cache: "no-store" });
      if (!file.ok) throw new Error("the board answered " + file.status);
      run = body;
      demo = await file.text();
    } catch (error) {
      say("Run " + id + " cannot be had from the board: " + error.message + ".");
      return;
    }
    readDemo(demo);
    $("watch-download").href = api("runs/" + id + "/demo");
    $("watch-download").hidden = false;
    // Once the game has loaded.
    const ready = () => {
      if (game().state().ready) start();
      else setTimeout(ready, 100);
    };
    ready();
  }

  const speeds = $("watch-speeds");
  for (const n of SPEEDS) {
    const b = document.createElement("button");
    b.textContent = n + "x";
    b.dataset.speed = String(n);
    b.setAttribute("aria-pressed", String(n === speed));
    b.setAttribute("aria-label", "Speed " + n + " times");
    b.addEventListener("click", () => setSpeed(n));
    speeds.appendChild(b);
  }
  button("watch-pause", () => setPaused(!paused));
  button("watch-again", start);
  window.kelvotrane.watch = { setSpeed, setPaused, progress, run: () => run };
  load();
})();
