// The web page in Debian's headless chromium, driven through puppeteer-core: real key presses,
// the picture read back from the canvas, demos replayed in the page against the native
// headless replay, a damaged picture file.
// Usage: node page_test.mjs SITE_DIR NATIVE_BINARY DATA_DIR DEMO_DIR OUT_DIR
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startBrowser, serveSite } from "./harness.mjs";

const [siteDir, nativeBinary, dataDir, demoDir, outDir] = process.argv.slice(2);
fs.mkdirSync(outDir, { recursive: true });

let browser;
let server;

before(async () => {
  server = await serveSite(siteDir);
  browser = await startBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function openPage(query = "", prefix = "") {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`${server.url}${prefix}/index.html${query}`);
  page.errors = errors;
  return page;
}

// The text grid of what the canvas shows, read with the game's font.
const screenText = (page) => page.evaluate(() => window.kelvotrane.screenText().text);
const runs = (page) => page.evaluate(() => window.kelvotrane.page.runs);

async function waitFor(page, what, check, limitMs) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) {
      assert.fail(`${what}: not within ${limitMs} ms; page errors: ${page.errors.join("; ")}`);
    }
    await sleep(100);
  }
}

// The middle column of the ship's light-cyan pixels in its rows of the picture on the canvas.
async function shipColumn(page) {
  const cells = await page.evaluate(() => Array.from(window.kelvotrane.picture()));
  let sum = 0;
  let count = 0;
  for (let y = 140; y < 150; y++) {
    for (let x = 20; x < 318; x++) {
      if (cells[y * 320 + x] === 11) {
        sum += x;
        count++;
      }
    }
  }
  return count > 0 ? sum / count : null;
}

function nativeReplay(demoPath, extra = []) {
  const state = path.join(outDir, `native-${path.basename(demoPath)}.json`);
  execFileSync(nativeBinary, ["--headless", "--playdemo", demoPath, "--dump-state", state, ...extra],
               { cwd: dataDir });
  return fs.readFileSync(state, "utf8").trim();
}

async function dropDemo(page, name, text) {
  await page.evaluate((fileName, content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([content], fileName, { type: "text/plain" }));
    window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
  }, name, text);
}

test("real keys: the title, the play screen after two keys, the ship moved by Right, and F1 " +
     "ends a game whose saved demo replays natively to the same state", async () => {
  const page = await openPage();
  const title = await waitFor(page, "the title", async () => {
    const text = await screenText(page);
    return text[0].includes("KELVOTRANE") ? text : null;
  }, 20000);
  assert.match(title[2], /SHOOT AT ALIEN SHIPS/);
  await page.screenshot({ path: path.join(outDir, "title.png") });

  await page.keyboard.press("Space");
  await sleep(2500);  // read once the title's first pass is over
  await page.keyboard.press("KeyA");
  const play = await waitFor(page, "the play screen", async () => {
    const text = await screenText(page);
    const prompt = text.join("\n").includes("PRESS ANY KEY");
    return text[0].startsWith("SCORE") && text[0].includes("LEVEL  1") && !prompt ? text : null;
  }, 10000);
  assert.match(play[21], /SHOOTS LEFT  50/);

  const before = await waitFor(page, "the ship", () => shipColumn(page), 5000);
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press("ArrowRight");
    await sleep(150);
  }
  await sleep(300);
  const moved = await shipColumn(page);
  assert.ok(moved !== null && moved > before + 5, `ship from ${before} to ${moved}`);
  await page.screenshot({ path: path.join(outDir, "play.png") });

  // The picture fills the page's stage at 4:3, centred, sharp: a canvas of the game's own
  // 320 x 200 that the compositor enlarges without blending. Full screen gives it the whole
  // screen.
  const layout = () => page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const box = canvas.getBoundingClientRect();
    const stage = document.getElementById("stage").getBoundingClientRect();
    return {
      box: { x: box.left - stage.left, y: box.top - stage.top, w: box.width, h: box.height },
      stage: [stage.width, stage.height],
      size: [canvas.width, canvas.height],
      rendering: getComputedStyle(canvas).imageRendering,
      full: document.fullscreenElement !== null,
    };
  });
  const fits = (l) => {
    const { box, stage } = l;
    assert.deepEqual(l.size, [320, 200], JSON.stringify(l));
    assert.equal(l.rendering, "pixelated");
    assert.ok(Math.abs(box.w / box.h - 4 / 3) < 0.01, JSON.stringify(l));
    assert.ok(Math.abs(2 * box.x + box.w - stage[0]) <= 1, JSON.stringify(l));
    assert.ok(Math.abs(2 * box.y + box.h - stage[1]) <= 1, JSON.stringify(l));
    assert.ok(stage[0] - box.w <= 2 || stage[1] - box.h <= 2, JSON.stringify(l));
  };
  const windowed = await layout();
  fits(windowed);
  await page.click("#fullscreen");
  const full = await waitFor(page, "full screen", async () => {
    const l = await layout();
    return l.full && l.box.w > windowed.box.w ? l : null;
  }, 5000);
  fits(full);
  // Alt+Enter, as in the window, toggles it too.
  await page.keyboard.down("Alt");
  await page.keyboard.press("Enter");
  await page.keyboard.up("Alt");
  await waitFor(page, "the page again", async () => !(await layout()).full, 5000);

  // Fire: the shots' tones reach the page's audio output.
  for (let i = 0; i < 2; i++) {
    await page.keyboard.press("ArrowDown");
    await sleep(300);
  }
  await waitFor(page, "a tone played", () => page.evaluate(() => Module.kvAudio && Module.kvAudio.peak > 0.05), 5000);

  await page.keyboard.press("F1");
  const [run] = await waitFor(page, "the end of the game", async () => {
    const r = await runs(page);
    return r.length > 0 ? r : null;
  }, 10000);
  assert.equal(run.status, 0, run.message);
  assert.equal(await page.$eval("#note", (n) => n.hidden), false);

  // The note's button saves the game as a demo file, which replays natively to the same end.
  const downloads = fs.mkdtempSync(path.join(outDir, "downloads-"));
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.click("#save-note");
  const [saved] = await waitFor(page, "the saved demo", async () => {
    const files = fs.readdirSync(downloads).filter((f) => /^kelvotrane-.*\.txt$/.test(f));
    return files.length > 0 ? files.map((f) => path.join(downloads, f)) : null;
  }, 5000);
  assert.match(fs.readFileSync(saved, "utf8"), /^kelvotrane-demo 1\nclock /);
  const played = path.join(outDir, "played.txt");
  fs.copyFileSync(saved, played);
  fs.rmSync(downloads, { recursive: true });
  assert.equal(nativeReplay(played), run.state);

  // Enter starts again, from the title.
  await page.keyboard.press("Enter");
  await waitFor(page, "the title again", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                10000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// What chromium's MediaRecorder wrote, as ffprobe (which `make test` installs) reads it: its
// tracks and the length the file gives (NaN for none).
function probeVideo(file) {
  const r = spawnSync("ffprobe", ["-v", "error", "-show_entries",
                                  "stream=codec_type:format=duration", "-of", "json", file],
                      { encoding: "utf8" });
  assert.equal(r.status, 0, r.error ? String(r.error) : r.stderr);
  const probed = JSON.parse(r.stdout);
  return { tracks: probed.streams.map((s) => s.codec_type).sort(),
           seconds: Number(probed.format.duration) };
}

// The video played in the page's own browser: its length, and where a seek to its middle lands.
async function playedVideo(page, file) {
  const base64 = fs.readFileSync(file).toString("base64");
  return page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const video = document.createElement("video");
    video.muted = true;
    video.src = URL.createObjectURL(new Blob([bytes], { type: "video/webm" }));
    await new Promise((resolve, reject) => {
      video.onloadedmetadata = resolve;
      video.onerror = () => reject(new Error("the video does not load: " + video.error.message));
    });
    const seconds = video.duration;
    const middle = seconds / 2;
    video.currentTime = middle;
    await new Promise((resolve) => { video.onseeked = resolve; });
    return { seconds, middle, landed: video.currentTime };
  }, base64);
}

// A page whose downloads land in a folder of their own; a page's first download is let through
// without asking, so each case has a page of its own.
async function pageSavingVideos() {
  const page = await openPage("?speed=400");
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  const downloads = fs.mkdtempSync(path.join(outDir, "videos-"));
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  page.video = () => waitFor(page, "the saved video", async () => {
    const files = fs.readdirSync(downloads).filter((f) => /^kelvotrane-.*\.webm$/.test(f));
    return files.length > 0 ? path.join(downloads, files[0]) : null;
  }, 15000);
  page.recording = () => page.evaluate(() => window.kelvotrane.video.recording());
  return page;
}

test("Save as video records the canvas and the sound from one press to the next, into a file " +
     "that gives its length and seeks; two presses at once say that nothing was recorded",
     async () => {
  const page = await pageSavingVideos();
  const line = () => page.$eval("#buttons-problem", (p) => (p.hidden ? "" : p.textContent));
  // Stopped in the moment it started: no frame, no file, and one line saying so.
  await page.$eval("#save-video", (b) => { b.click(); b.click(); });
  assert.match(await waitFor(page, "the line about the video", line, 5000),
               /^No video saved: it was stopped before its first frame/);
  assert.equal(await page.recording(), false);

  // The title, then play with a shot, whose tone is in the sound.
  await page.click("#save-video");
  const from = Date.now();
  assert.equal(await page.recording(), true);
  assert.equal(await line(), "");
  await page.keyboard.press("Space");
  await sleep(1000);
  await page.keyboard.press("KeyA");
  await sleep(500);
  await page.keyboard.press("ArrowDown");
  await sleep(1000);
  await page.click("#save-video");
  const recorded = (Date.now() - from) / 1000;
  const saved = await page.video();
  assert.equal(await page.recording(), false);
  fs.copyFileSync(saved, path.join(outDir, "saved-video.webm"));
  const bytes = fs.readFileSync(saved);
  assert.ok(bytes.length > 10000, `${bytes.length} bytes`);
  assert.equal(bytes.subarray(0, 4).toString("hex"), "1a45dfa3", "a WebM file");
  assert.equal(fs.readdirSync(path.dirname(saved)).length, 1, "one video saved");
  // Its length, to its last frame, within what was recorded.
  const fits = (seconds) => seconds > recorded * 0.6 && seconds <= recorded + 0.2;
  const probed = probeVideo(saved);
  assert.deepEqual(probed.tracks, ["audio", "video"]);
  assert.ok(fits(probed.seconds), `ffprobe: ${probed.seconds} s of ${recorded} s recorded`);
  const played = await playedVideo(page, saved);
  assert.ok(fits(played.seconds), `${JSON.stringify(played)} of ${recorded} s recorded`);
  assert.ok(Math.abs(played.landed - played.middle) < 0.1, JSON.stringify(played));
  assert.equal(await line(), "");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("Save as video ends with the game, and the video comes down by itself", async () => {
  const page = await pageSavingVideos();
  await page.keyboard.press("Space");
  await sleep(1000);
  await page.keyboard.press("KeyA");
  await page.click("#save-video");
  await sleep(500);
  await page.keyboard.press("F1");
  const saved = await page.video();
  assert.equal(await page.recording(), false);
  assert.ok(fs.statSync(saved).size > 1000);
  assert.ok(probeVideo(saved).seconds > 0.2);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Each build of the game: the one for stack switching, which this chromium runs, and the
// Asyncify one for browsers without it.
for (const [query, engine] of [["", "stack switching"], ["&engine=asyncify", "asyncify"]]) {
test(`a dropped demo replays in the page (${engine}) to the state of the native replay`,
     async () => {
  const page = await openPage("?speed=1000" + query);
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  assert.equal(await page.evaluate(() => window.kelvotrane.page.engine), engine);
  for (const name of ["start_and_glide.txt", "whole_run.txt"]) {
    const demoPath = path.join(demoDir, name);
    const expected = nativeReplay(demoPath);
    const seen = (await runs(page)).length;
    await dropDemo(page, name, fs.readFileSync(demoPath, "utf8"));
    // Any run under way ends first, then the replay runs to its own end.
    const result = await waitFor(page, `the replay of ${name}`, async () => {
      const r = (await runs(page)).slice(seen).filter((run) => run.replayed === name);
      return r.length > 0 ? r[0] : null;
    }, 60000);
    assert.equal(result.status, 0, result.message);
    assert.equal(result.state, expected, name);
  }
  const status = await page.$eval("#status", (s) => s.textContent);
  assert.match(status, /ended/);
  assert.deepEqual(page.errors, []);
  await page.close();
});
}

// The rows of the page's list of best games: rank, score, level, date.
const bestRows = (page) => page.$$eval("#best-games tr", (rows) =>
  rows.map((r) => Array.from(r.querySelectorAll("td")).slice(0, 4).map((c) => c.textContent)));

test("a game played to its game over is kept among the best: Replay shows it in the page, " +
     "Save gives a demo the native replay takes to the same score", async () => {
  // Fast, so that the three ships run out of fuel within seconds.
  const page = await openPage("?speed=10000");
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  assert.equal(await page.$eval("#best-none", (n) => n.hidden), false);
  assert.deepEqual(await bestRows(page), []);
  await page.keyboard.press("Space");
  await sleep(300);
  await page.keyboard.press("KeyA");
  await page.keyboard.press("ArrowDown");
  const [row] = await waitFor(page, "the game in the list", async () => {
    const rows = await bestRows(page);
    return rows.length > 0 ? rows : null;
  }, 60000);
  assert.equal(row[0], "1");
  assert.match(row[3], /^\d\d-\d\d \d\d:\d\d$/);
  const score = row[1];
  const level = row[2];
  await page.screenshot({ path: path.join(outDir, "best.png") });

  // Replay: the kept game in the page, to its score, and not kept a second time.
  const seen = (await runs(page)).length;
  await page.click("#best-games tr:first-child button:first-of-type");
  const replayed = await waitFor(page, "the replay of the kept game", async () => {
    const r = (await runs(page)).slice(seen).filter((run) => run.replay);
    return r.length > 0 ? r[0] : null;
  }, 60000);
  assert.equal(replayed.status, 0, replayed.message);
  const state = JSON.parse(replayed.state);
  assert.equal(String(state.score), score);
  assert.equal(String(state.level), level);
  assert.equal((await bestRows(page)).length, 1);

  // Save: its demo, which the native program replays to the very same end.
  const downloads = fs.mkdtempSync(path.join(outDir, "downloads-"));
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.click("#best-games tr:first-child button:last-of-type");
  const [saved] = await waitFor(page, "the saved demo", async () => {
    const files = fs.readdirSync(downloads).filter((f) => /^kelvotrane-.*\.txt$/.test(f));
    return files.length > 0 ? files.map((f) => path.join(downloads, f)) : null;
  }, 5000);
  const kept = path.join(outDir, "kept.txt");
  fs.copyFileSync(saved, kept);
  fs.rmSync(downloads, { recursive: true });
  assert.match(fs.readFileSync(kept, "utf8"), /^kelvotrane-demo 1\nclock /);
  assert.equal(nativeReplay(kept), replayed.state);

  // The list outlives the page; one edited into nonsense is set aside with one line.
  await page.reload();
  await waitFor(page, "the list again", async () => (await bestRows(page)).length === 1, 20000);
  await page.evaluate(() => localStorage.setItem("kelvotrane.best", "{\"version\": 1, \"games\": ["));
  await page.reload();
  const problem = await waitFor(page, "the line about the list", async () => {
    const shown = await page.$eval("#best-problem", (p) => (p.hidden ? "" : p.textContent));
    return shown || null;
  }, 20000);
  assert.match(problem, /could not be read; it was set aside as kelvotrane\.best\.damaged-/);
  assert.deepEqual(await bestRows(page), []);
  const aside = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes("damaged")));
  assert.equal(aside.length, 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A game as scores.js keeps it; its demo is kept under "kelvotrane.demo." and its name.
const keptGame = (name, score) => ({ score, level: 1, frames: 3000, date: "2026-01-02 03:04:05",
                                     name });

// The page's storage holding only `games` and the demos in `demos` (name: text), loaded afresh.
async function keepOnly(page, games, demos = {}) {
  await page.evaluate((table, texts) => {
    localStorage.clear();
    localStorage.setItem("kelvotrane.best", JSON.stringify({ version: 1, games: table }));
    for (const [name, text] of Object.entries(texts)) {
      localStorage.setItem(`kelvotrane.demo.${name}`, text);
    }
  }, games, demos);
  await page.reload();
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
}

test("the best list's faults: lists damaged within one second are each set aside under a name " +
     "of their own; Save and Replay of a game whose demo is gone say so and do nothing else",
     async () => {
  const page = await openPage();
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  const damaged = ["{\"version\": 1, \"games\": [", "not a list", "{\"version\": 2}"];
  const { aside, line } = await page.evaluate((texts) => {
    localStorage.clear();
    for (const text of texts) {
      localStorage.setItem("kelvotrane.best", text);
      window.kelvotrane.best.render();
    }
    const keys = Object.keys(localStorage).filter((k) => k.startsWith("kelvotrane.best."));
    return { aside: Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])),
             line: document.getElementById("best-problem").textContent };
  }, damaged);
  assert.deepEqual(Object.values(aside).sort(), [...damaged].sort(), JSON.stringify(aside));
  for (const key of Object.keys(aside)) {
    assert.match(key, /^kelvotrane\.best\.damaged-\d{4}-\d\d-\d\d-\d\d:\d\d:\d\d(-[23])?$/);
  }
  // Three in a moment: two at least share a second, the later one taking -2.
  assert.ok(Object.keys(aside).some((k) => k.endsWith("-2")), Object.keys(aside).join(" "));
  const last = Object.keys(aside).find((k) => aside[k] === damaged[2]);
  assert.equal(line, `The list of best games could not be read; it was set aside as ${last} and a ` +
                     "new list starts.");

  // A listed game whose demo another tab (or the browser) took away.
  await keepOnly(page, [keptGame("kelvotrane-2026-01-02-030405-900.txt", 900)]);
  assert.equal((await bestRows(page)).length, 1);
  const downloads = fs.mkdtempSync(path.join(outDir, "downloads-"));
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  const seen = (await runs(page)).length;
  for (const [button, what] of [["last", "saved"], ["first", "replayed"]]) {
    await page.click(`#best-games tr:first-child button:${button}-of-type`);
    const said = await page.$eval("#best-problem", (p) => (p.hidden ? "" : p.textContent));
    assert.equal(said, "The demo of that game is gone from the browser's storage: it cannot be " +
                       `${what}.`);
  }
  await sleep(1000);
  assert.deepEqual(fs.readdirSync(downloads), []);
  fs.rmSync(downloads, { recursive: true });
  assert.equal((await runs(page)).length, seen);
  assert.equal((await page.evaluate(() => window.kelvotrane.state())).replay, false);
  await page.evaluate(() => localStorage.clear());
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a damaged demo and a damaged picture file show the native program's one line", async () => {
  // A demo that cannot be read, dropped on the page.
  const page = await openPage();
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  await dropDemo(page, "bad.txt", "kelvotrane-demo 1\nclock 10\n12 Jump\n");
  const bad = await waitFor(page, "the demo's error", async () => {
    const r = (await runs(page)).filter((run) => run.replayed === "bad.txt");
    return r.length > 0 ? r[0] : null;
  }, 10000);
  assert.equal(bad.status, 1);
  assert.match(bad.message, /^kelvotrane: demo \/demos\/bad\.txt line 3: unknown key 'Jump'/);
  assert.equal(await page.$eval("#note-error", (n) => n.textContent), bad.message);
  await page.close();

  // The picture files as served under /damaged/: ALIEN1.SET without its signature byte.
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), "kv-data-"));
  for (const f of fs.readdirSync(dataDir)) {
    if (/\.(SET|GRH)$/.test(f)) fs.copyFileSync(path.join(dataDir, f), path.join(copy, f));
  }
  const damaged = fs.readFileSync(path.join(copy, "ALIEN1.SET"));
  damaged[0] = 0;
  fs.writeFileSync(path.join(copy, "ALIEN1.SET"), damaged);
  const native = spawnSync(nativeBinary, ["--headless"], { cwd: copy, encoding: "utf8" });
  fs.rmSync(copy, { recursive: true });
  const nativeLine = native.stderr.trim();
  assert.equal(native.status, 1);
  assert.match(nativeLine, /^kelvotrane: ALIEN1\.SET: /);

  const broken = await openPage("", "/damaged");
  const shown = await waitFor(broken, "the error line", async () => {
    const visible = await broken.$eval("#note", (n) => !n.hidden);
    return visible ? broken.$eval("#note-error", (n) => n.textContent) : null;
  }, 20000);
  assert.equal(shown, nativeLine);
  await broken.close();
});

test("a server without the game's WebAssembly: the page stops with one line, in each build",
     async () => {
  for (const [query, line] of [["", /^kelvotrane: kelvotrane\.wasm\?v=\w+: the server answered 404$/],
                               ["?engine=asyncify", /^kelvotrane: .*wasm/]]) {
    const page = await openPage(query, "/no-game");
    const shown = await waitFor(page, "the error line", async () => {
      const visible = await page.$eval("#note", (n) => !n.hidden);
      return visible ? page.$eval("#note-error", (n) => n.textContent) : null;
    }, 20000);
    assert.match(shown, line, query);
    assert.equal(await page.$eval("#status", (s) => s.textContent), "Stopped.");
    await page.close();
  }
});

// A phone, held upright unless told: a touch screen and a small viewport.
async function openPhone(query = "", size = { width: 390, height: 844 }) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewport({ ...size, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  await page.goto(`${server.url}/index.html${query}`);
  page.errors = errors;
  return page;
}

const boxOf = (page, id) => page.evaluate((name) => {
  const r = document.getElementById(name).getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height, cx: r.x + r.width / 2, cy: r.y + r.height / 2 };
}, id);

const scrolled = (page) => page.evaluate(() => ({
  x: window.scrollX, y: window.scrollY, top: document.scrollingElement.scrollTop,
  scale: window.visualViewport ? window.visualViewport.scale : 1,
}));

async function playScreen(page) {
  return waitFor(page, "the play screen", async () => {
    const text = await screenText(page);
    const prompt = text.join("\n").includes("PRESS ANY KEY");
    return text[0].startsWith("SCORE") && text[0].includes("LEVEL  1") && !prompt ? text : null;
  }, 10000);
}

test("touch on a phone, upright and sideways: taps leave the title and start play, a held " +
     "button glides, fire is heard, and nothing scrolls or zooms", async () => {
  const page = await openPhone();
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  const viewport = { w: 390, h: 844 };
  const stage = await boxOf(page, "stage");
  for (const id of ["touch-left", "touch-right", "touch-fire"]) {
    const b = await boxOf(page, id);
    // Large enough for a thumb, on the screen, and off the picture.
    assert.ok(b.w >= 64 && b.h >= 64, `${id} ${JSON.stringify(b)}`);
    assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.w <= viewport.w && b.y + b.h <= viewport.h,
              `${id} ${JSON.stringify(b)}`);
    assert.ok(b.y >= stage.y + stage.h - 1, `${id} under the picture: ${JSON.stringify(b)}`);
  }
  await page.screenshot({ path: path.join(outDir, "phone-upright.png") });

  await sleep(2500);  // the title's first pass reads no keys
  await page.touchscreen.tap(stage.cx, stage.cy);
  await sleep(600);
  await page.touchscreen.tap(stage.cx, stage.cy);
  await playScreen(page);

  const right = await boxOf(page, "touch-right");
  const before = await waitFor(page, "the ship", () => shipColumn(page), 5000);
  const hold = await page.touchscreen.touchStart(right.cx, right.cy);
  await sleep(1200);
  await hold.end();
  await sleep(200);
  const glided = await shipColumn(page);
  assert.ok(glided !== null && glided > before + 15, `ship from ${before} to ${glided}`);

  await page.evaluate(() => { if (Module.kvAudio) Module.kvAudio.peak = 0; });
  const fire = await boxOf(page, "touch-fire");
  await page.touchscreen.tap(fire.cx, fire.cy);
  await waitFor(page, "the shot's tone", () => page.evaluate(() => Module.kvAudio && Module.kvAudio.peak > 0.05), 5000);

  // A swipe and a double tap on the picture move nothing of the page.
  const swipe = await page.touchscreen.touchStart(stage.cx, stage.cy + 100);
  for (let i = 1; i <= 5; i++) await swipe.move(stage.cx, stage.cy + 100 - i * 60);
  await swipe.end();
  await page.touchscreen.tap(stage.cx, stage.cy);
  await page.touchscreen.tap(stage.cx, stage.cy);
  await sleep(400);
  assert.deepEqual(await scrolled(page), { x: 0, y: 0, top: 0, scale: 1 });
  const selected = await page.evaluate(() => String(window.getSelection()));
  assert.equal(selected, "");

  // Sideways: the glide buttons left of the picture, fire right of it, all on the screen.
  await page.setViewport({ width: 844, height: 390, isMobile: true, hasTouch: true,
                           deviceScaleFactor: 2 });
  await sleep(500);
  const wide = await boxOf(page, "stage");
  const place = await page.evaluate(() => window.kelvotrane.page.placement);
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  assert.ok(place.h / ratio > 300, `the picture is ${place.h / ratio} px tall`);
  for (const id of ["touch-left", "touch-right", "touch-fire"]) {
    const b = await boxOf(page, id);
    assert.ok(b.w >= 64 && b.x >= 0 && b.x + b.w <= 844 && b.y >= 0 && b.y + b.h <= 390,
              `${id} ${JSON.stringify(b)}`);
    const beside = id === "touch-fire" ? b.x >= wide.x + wide.w - 1 : b.x + b.w <= wide.x + 1;
    assert.ok(beside, `${id} ${JSON.stringify(b)} beside ${JSON.stringify(wide)}`);
  }
  await page.screenshot({ path: path.join(outDir, "phone-sideways.png") });
  assert.deepEqual(await scrolled(page), { x: 0, y: 0, top: 0, scale: 1 });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a phone held sideways opens the side column from a button beside the picture: its best " +
     "list's Replay replays, Save as video and the sound are at hand, and it closes again",
     async () => {
  const demoName = "kelvotrane-2026-01-02-030405-700.txt";
  const demoPath = path.join(demoDir, "start_and_glide.txt");
  const page = await openPhone("?speed=1000", { width: 844, height: 390 });
  await keepOnly(page, [keptGame(demoName, 700)],
                 { [demoName]: fs.readFileSync(demoPath, "utf8") });
  // On the screen, and the topmost thing where it is: a tap there reaches it.
  const reachable = (id) => page.evaluate((name) => {
    const element = document.querySelector(name);
    const r = element.getBoundingClientRect();
    const inside = r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth &&
                   r.bottom <= innerHeight;
    const there = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return inside && element.contains(there);
  }, id);
  const replayButton = "#best-games tr:first-child button:first-of-type";
  assert.equal(await reachable(replayButton), false, "the side column is hidden at first");

  // The button is in the glide buttons' column, off the picture.
  const opener = await boxOf(page, "side-open");
  const stage = await boxOf(page, "stage");
  assert.ok(opener.w >= 44 && opener.h >= 44 && opener.x + opener.w <= stage.x + 1,
            `${JSON.stringify(opener)} left of ${JSON.stringify(stage)}`);
  assert.ok(await reachable("#side-open"));
  const tapOn = async (selector) => {
    const b = await page.$eval(selector, (e) => {
      const r = e.getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2];
    });
    await page.touchscreen.tap(b[0], b[1]);
    await sleep(300);
  };
  await tapOn("#side-open");
  assert.ok(await reachable(replayButton), "Replay of the kept game");
  assert.deepEqual(await bestRows(page), [["1", "700", "1", "01-02 03:04"]]);
  await page.screenshot({ path: path.join(outDir, "phone-sideways-side.png") });
  // The column scrolls within itself to the buttons below the list; the page stays put.
  for (const id of ["#save-video", "#sound", "#open"]) {
    await page.$eval(id, (e) => e.scrollIntoView({ block: "nearest" }));
    assert.ok(await reachable(id), id);
  }
  assert.deepEqual(await scrolled(page), { x: 0, y: 0, top: 0, scale: 1 });
  await tapOn("#sound");
  assert.equal(await page.$eval("#sound", (b) => b.textContent), "Sound: off");
  await tapOn("#sound");
  await page.$eval("#side-close", (e) => e.scrollIntoView({ block: "nearest" }));
  await tapOn("#side-close");
  assert.equal(await reachable(replayButton), false, "closed again");
  assert.ok(await reachable("#touch-fire"));

  // Replay from it: the column closes on the replay, which ends where the native one does.
  await tapOn("#side-open");
  const seen = (await runs(page)).length;
  await tapOn(replayButton);
  const replayed = await waitFor(page, "the replay of the kept game", async () => {
    const r = (await runs(page)).slice(seen).filter((run) => run.replayed === demoName);
    return r.length > 0 ? r[0] : null;
  }, 60000);
  assert.equal(replayed.status, 0, replayed.message);
  assert.equal(replayed.state, nativeReplay(demoPath));
  assert.equal(await reachable(replayButton), false, "closed by the replay");
  assert.equal(await page.$eval("#side-open", (b) => b.getAttribute("aria-expanded")), "false");
  await page.evaluate(() => localStorage.clear());
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a stand-in gamepad plays: any button leaves the title, Start starts, the D-pad and the " +
     "stick glide, Back and Start quit, and its demo replays natively", async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // The test's own pad, in the standard layout, behind navigator.getGamepads.
  await page.evaluateOnNewDocument(() => {
    const pad = {
      id: "stand-in pad", index: 0, connected: true, mapping: "standard", timestamp: 0,
      axes: [0, 0, 0, 0],
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    };
    navigator.getGamepads = () => [pad, null, null, null];
    window.standIn = {
      set(i, down) { pad.buttons[i].pressed = down; pad.buttons[i].value = down ? 1 : 0; },
      stick(x) { pad.axes[0] = x; },
    };
  });
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`${server.url}/index.html`);
  page.errors = errors;
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  await page.evaluate(() => window.dispatchEvent(new Event("gamepadconnected")));
  const set = (i, down) => page.evaluate((b, d) => window.standIn.set(b, d), i, down);
  const tap = async (i) => {
    await set(i, true);
    await sleep(80);
    await set(i, false);
  };
  await sleep(2500);
  await tap(3);  // Y: any key
  await sleep(600);
  await tap(9);  // Start: Enter
  await playScreen(page);

  const before = await waitFor(page, "the ship", () => shipColumn(page), 5000);
  await set(15, true);  // the D-pad's right, held
  await sleep(1000);
  await set(15, false);
  await sleep(200);
  const right = await shipColumn(page);
  assert.ok(right !== null && right > before + 15, `ship from ${before} to ${right}`);
  await page.evaluate(() => window.standIn.stick(-1));
  await sleep(1000);
  await page.evaluate(() => window.standIn.stick(0));
  await sleep(200);
  const left = await shipColumn(page);
  assert.ok(left !== null && left < right - 15, `ship from ${right} to ${left}`);
  await tap(0);  // A: fire

  await set(8, true);  // Back and Start together: quit
  await sleep(80);
  await set(9, true);
  const [run] = await waitFor(page, "the end of the game", async () => {
    const r = await runs(page);
    return r.length > 0 ? r : null;
  }, 10000);
  assert.equal(run.status, 0, run.message);
  const demo = await page.evaluate(() => UTF8ToString(Module._kv_demo_text()));
  const names = demo.split("\n").slice(3).filter(Boolean).map((line) => line.split(" ")[1]);
  assert.equal(names[0], "Space");
  assert.equal(names[1], "Enter");
  assert.ok(names.filter((n) => n === "Right").length >= 10, names.join(" "));
  assert.ok(names.filter((n) => n === "Left").length >= 10, names.join(" "));
  assert.equal(names[names.length - 1], "F1");
  const played = path.join(outDir, "gamepad.txt");
  fs.writeFileSync(played, demo);
  assert.equal(nativeReplay(played), run.state);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("with no pad in use the page asks the browser to poll for pads only in short bursts, fewer " +
     "while the keys are in use; a pad found in one is read every frame, its held button taken, " +
     "until it goes", async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // The browser as the page meets it: it polls while the page listens for gamepadconnected
  // (or reads the pads), and announces a plugged pad once one of its buttons is down then.
  await page.evaluateOnNewDocument(() => {
    const spans = [];  // [from, to] of each stretch of listening, in ms
    let listening = 0;
    let readsUnheard = 0;
    let pad = null;
    const add = window.addEventListener;
    const remove = window.removeEventListener;
    window.addEventListener = function (type, ...rest) {
      if (type === "gamepadconnected" && listening++ === 0) spans.push([performance.now(), null]);
      return add.call(this, type, ...rest);
    };
    window.removeEventListener = function (type, ...rest) {
      if (type === "gamepadconnected" && --listening === 0) spans[spans.length - 1][1] = performance.now();
      return remove.call(this, type, ...rest);
    };
    navigator.getGamepads = () => {
      if (listening === 0) readsUnheard++;
      return [pad, null, null, null];
    };
    window.standIn = {
      spans: () => spans.map(([from, to]) => [from, to === null ? performance.now() : to]),
      listening: () => listening > 0,
      readsUnheard: () => readsUnheard,
      plug(button) {
        pad = { id: "stand-in pad", index: 0, connected: true, mapping: "standard", timestamp: 0,
                axes: [0, 0, 0, 0],
                buttons: Array.from({ length: 17 }, (_, i) => ({ pressed: i === button,
                                                                 touched: false,
                                                                 value: i === button ? 1 : 0 })) };
      },
      release() { for (const b of pad.buttons) { b.pressed = false; b.value = 0; } },
      unplug() { pad = null; },
    };
  });
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`${server.url}/index.html`);
  page.errors = errors;
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  // Bursts of listening, a small part of the time, never far apart: a button held for
  // 0.4 s is always seen.
  const bursts = async (ms) => {
    const from = await page.evaluate(() => performance.now());
    await sleep(ms);
    return page.evaluate((start) => {
      const now = performance.now();
      const spans = window.standIn.spans().filter(([, to]) => to > start)
        .map(([a, b]) => [Math.max(a, start), b]);
      let heard = 0;
      let deaf = 0;
      let last = start;
      for (const [a, b] of spans) {
        heard += b - a;
        deaf = Math.max(deaf, a - last);
        last = b;
      }
      return { share: heard / (now - start), longestDeaf: Math.max(deaf, now - last),
               count: spans.length };
    }, from);
  };
  const looking = await bursts(3000);
  assert.ok(looking.share > 0.1 && looking.share < 0.3, JSON.stringify(looking));
  assert.ok(looking.longestDeaf < 440 && looking.count >= 5, JSON.stringify(looking));
  assert.equal(await page.evaluate(() => window.standIn.readsUnheard()), 0);

  // A pad plugged in with Y (any key) held: announced at the next burst, read at once, its
  // press taken.
  await page.evaluate(() => window.standIn.plug(3));
  await waitFor(page, "a burst", () => page.evaluate(() => window.standIn.listening()), 1000);
  await page.evaluate(() => window.dispatchEvent(new Event("gamepadconnected")));
  await sleep(200);
  await page.evaluate(() => window.standIn.release());
  const presses = await page.evaluate(() => UTF8ToString(Module._kv_demo_text()));
  assert.ok(presses.split("\n").slice(3).some((line) => line.split(" ")[1] === "Space"),
            presses);
  const reading = await bursts(1500);
  assert.ok(reading.share > 0.99, JSON.stringify(reading));

  // Gone: bursts again.
  await page.evaluate(() => window.standIn.unplug());
  await sleep(1500);
  const after = await bursts(2000);
  assert.ok(after.share < 0.35 && after.count >= 3, JSON.stringify(after));
  // A player on the keys: bursts far fewer.
  await page.keyboard.press("ShiftLeft");
  await sleep(2100);
  const onKeys = await bursts(4100);
  assert.ok(onKeys.count >= 1 && onKeys.count <= 3 && onKeys.share < 0.1, JSON.stringify(onKeys));
  assert.equal(await page.evaluate(() => window.standIn.readsUnheard()), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a hidden page's game waits, silent, and goes on from there when shown, without catching up",
     async () => {
  const page = await openPage();
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  await page.keyboard.press("Space");
  await sleep(2500);
  await page.keyboard.press("KeyA");
  // In play, where the game's clock keeps step with the wall clock.
  await waitFor(page, "the play screen", async () => {
    const text = await screenText(page);
    return text[0].startsWith("SCORE") && !text.join("\n").includes("PRESS ANY KEY");
  }, 10000);
  await page.keyboard.press("ArrowDown");
  await waitFor(page, "the sound on", () => page.evaluate(() => Module.kvAudio &&
    Module.kvAudio.context.state === "running"), 5000);
  const where = () => page.evaluate(() => ({
    visibility: document.visibilityState,
    seconds: Module._kv_virtual_seconds(),
    frame: Module._kv_frame(),
    presents: window.kelvotrane.page.presents,
    sound: Module.kvAudio.context.state,
  }));
  // Frames a second, from a second of play.
  const rate = async () => {
    const from = await where();
    await sleep(1000);
    return { from, to: await where(), perSecond: (await where()).frame - from.frame };
  };
  // Past the waits at the start of play.
  const before = await waitFor(page, "frames going on", async () => {
    const r = await rate();
    return r.perSecond > 10 ? r : null;
  }, 10000);

  // Headless chromium shows only the tab in front.
  const cover = await browser.newPage();
  await cover.bringToFront();
  await sleep(200);
  const hidden = await where();
  assert.equal(hidden.visibility, "hidden");
  await sleep(3000);
  const later = await where();
  assert.deepEqual([later.frame, later.presents, later.seconds],
                   [hidden.frame, hidden.presents, hidden.seconds]);
  assert.equal(later.sound, "suspended");

  await page.bringToFront();
  await cover.close();
  const shownAt = Date.now();
  const after = await rate();
  const real = (Date.now() - shownAt) / 1000;
  assert.equal(after.from.visibility, "visible");
  // It goes on at the pace it had, and its clock never runs ahead of the wall clock to make
  // up for the time it was hidden.
  assert.ok(after.perSecond > before.perSecond / 2 && after.perSecond < before.perSecond * 1.5,
            JSON.stringify({ before, after }));
  assert.ok(after.to.seconds - hidden.seconds < real + 0.3, JSON.stringify({ hidden, after, real }));
  assert.ok(after.to.presents > hidden.presents);
  assert.deepEqual(page.errors, []);
  await page.close();
});
