// The page in Debian's headless chromium beside a reference page in the same browser: the CPU
// of the whole browser (all its processes, in % of one core), the page's main-thread task
// time, its presents and its wake-ups (each a suspension of the game and a resumption) for
// the animated title, the still play prompt, level-1 play with keys every 250 ms and the page
// hidden behind another tab. The reference, a requestAnimationFrame loop moving a 16 x 16
// block across a 320 x 200 canvas that CSS enlarges to the size the game's picture has, is
// measured in turns with the game, in the same browser, and each phase's figure is given as
// a ratio to the reference's; beside the title, so is the reference changing what the title
// changes (an alien trio and a blinking line far below it), and that drawing again in the
// game's own page with the game's scripts left out (what the page around the canvas costs).
// Usage: node bench/web.mjs [SITE_DIR]   (after `make web`; puppeteer-core from tests/web)
// Environment: TITLE_S, PROMPT_S, PLAY_S, HIDDEN_S (seconds measured, default 15, 15, 30, 10;
// the reference is measured as long again beside the title and play), SLICE_S (default 5, the
// turns), DETAIL=1 (the threads that spent the most in each phase), ENGINE=asyncify (the
// game's Asyncify build).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser, serveSite } from "../tests/web/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, "../build-web/site"));
const seconds = (name, value) => Number(process.env[name] || value);
const ticksPerSecond = 100;  // USER_HZ on Linux
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The least a page that animates a canvas can cost: the block moves a pixel a frame, drawn
// with two fills, and the compositor scales the canvas to the box given in the query. With
// ?changes=title it changes what the game's title changes each frame, the same way: a trio
// of 16 x 10 blocks gliding 4 pixels a frame and, 45 rows below it, a 110 x 7 line in another
// colour each frame. The compositor redraws the rectangle around all that changed in a
// frame, whatever draws it, so this is the least the title itself can cost.
const referenceScript = `
const query = new URLSearchParams(location.search);
const canvas = document.getElementById("screen") || document.querySelector("canvas");
for (const side of ["left", "top", "width", "height"]) canvas.style[side] = query.get(side) + "px";
for (const note of document.querySelectorAll(".note")) note.hidden = true;
const context = canvas.getContext("2d", { alpha: false });
context.fillStyle = "#000";
context.fillRect(0, 0, 320, 200);
let x = 0;
function block() {
  context.fillStyle = "#000";
  context.fillRect(x, 92, 16, 16);
  x = (x + 1) % 304;
  context.fillStyle = "#5ff";
  context.fillRect(x, 92, 16, 16);
  requestAnimationFrame(block);
}
let dx = 4;
let colour = 0;
function title() {
  context.fillStyle = "#000";
  for (const y of [41, 61, 81]) context.fillRect(x, y, 16, 10);
  if (x + dx < 30 || x + dx > 280) dx = -dx;
  x += dx;
  context.fillStyle = "#5f5";
  for (const y of [41, 61, 81]) context.fillRect(x, y, 16, 10);
  colour = (colour + 1) % 15;
  context.fillStyle = "#" + (colour + 1).toString(16).padStart(3, "5");
  context.fillRect(88, 136, 110, 7);
  requestAnimationFrame(title);
}
x = query.get("changes") === "title" ? 30 : 0;
requestAnimationFrame(query.get("changes") === "title" ? title : block);
`;
const referencePage = `<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: #111; }
canvas { position: absolute; image-rendering: pixelated; }
</style></head><body><canvas width="320" height="200"></canvas><script>${referenceScript}</script>
</body></html>
`;
// The game's own page (its side column, buttons and styles) with the reference's drawing in
// place of the game: what the page around the canvas costs.
const pageReference = fs.readFileSync(path.join(site, "index.html"), "utf8")
  .replace(/<script\b[^>]*><\/script>\n?/g, "")
  .replace("</body>", `<script>${referenceScript}</script>\n</body>`);

// User + system CPU ticks of `root` and each of its descendants, by thread: a map from
// "pid/tid" to [ticks, "process type: thread name"].
function treeTicks(root) {
  const parent = new Map();
  const threads = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) || 0) if (p === root) return true;
    return false;
  };
  for (const pid of parent.keys()) {
    if (!inTree(pid)) continue;
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      const type = (/--type=([a-z-]+)/.exec(command) || [null, "browser"])[1];
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/\d+$/, "");
        threads.set(`${pid}/${tid}`, [Number(fields[11]) + Number(fields[12]), `${type}: ${name}`]);
      }
    } catch {
      // gone meanwhile
    }
  }
  return threads;
}

// The ticks spent between two looks by the threads alive at the second (one that ended
// meanwhile, a closed tab's, is left out), in all and by kind of thread.
function ticksBetween(before, after) {
  let total = 0;
  const byKind = {};
  for (const [id, [t, kind]] of after) {
    const spent = t - ((before.get(id) || [0])[0]);
    total += spent;
    byKind[kind] = (byKind[kind] || 0) + spent;
  }
  return { total, byKind };
}

const server = await serveSite(site, { "/reference.html": referencePage,
                                       "/page-reference.html": pageReference });
const browser = await startBrowser();
const pid = browser.process().pid;
const viewport = { width: 1280, height: 800 };

// Browser CPU ticks, main-thread seconds of `page` and wall seconds over `span` seconds while
// `during` runs.
async function measure(page, span, during = async (end) => sleep(end - Date.now())) {
  const taskBefore = (await page.metrics()).TaskDuration;
  const ticksBefore = treeTicks(pid);
  const t0 = Date.now();
  await during(t0 + span * 1000);
  const wall = (Date.now() - t0) / 1000;
  const { total: ticks, byKind } = ticksBetween(ticksBefore, treeTicks(pid));
  const task = (await page.metrics()).TaskDuration - taskBefore;
  return { ticks, task, wall, byKind };
}

// Presents, and the game's wake-ups (each a suspension and a resumption of its stack).
const counts = (page) => page.evaluate(() => [window.kelvotrane.page.presents,
                                              Module.kvSleeper ? Module.kvSleeper.sleeps : NaN]);
async function measureGame(page, span, during) {
  const before = await counts(page);
  const figure = await measure(page, span, during);
  const after = await counts(page);
  figure.presents = after[0] - before[0];
  figure.wakeUps = after[1] - before[1];
  return figure;
}

function add(sum, figure) {
  for (const [key, value] of Object.entries(figure)) {
    if (key === "byKind") sum.byKind = add(sum.byKind || {}, value);
    else sum[key] = (sum[key] || 0) + value;
  }
  return sum;
}
// The threads that spent the most, with DETAIL=1.
const detail = (f) => Object.entries(f.byKind).sort((a, b) => b[1] - a[1]).slice(0, 6)
  .map(([kind, t]) => `${kind} ${((100 * t) / ticksPerSecond / f.wall).toFixed(1)}`).join(", ");

// ENGINE=asyncify measures the game's Asyncify build, which the page loads where the browser
// cannot switch stacks.
const engineQuery = process.env.ENGINE ? `?engine=${encodeURIComponent(process.env.ENGINE)}` : "";
const percent = (f) => (100 * f.ticks) / ticksPerSecond / f.wall;
const perSecond = (count, f) => (count / f.wall).toFixed(1);

async function openGame() {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(`${server.url}/index.html${engineQuery}`);
  await page.waitForFunction(() => window.kelvotrane.screenText().text[0].includes("KELVOTRANE"),
                             { timeout: 20000 });
  return page;
}

// The play phase's keys, one every 250 ms until `end`.
const playKeys = (page) => async (end) => {
  const keys = ["ArrowLeft", "ArrowDown", "ArrowRight", "ArrowDown"];
  for (let n = 0; Date.now() < end; n++) {
    await page.keyboard.press(keys[n % 4]);
    await sleep(250);
  }
};

// A page visited before: its service worker has kept its files (which it does once, while
// the first visit plays).
const visit = await openGame();
await visit.evaluate(() => navigator.serviceWorker && navigator.serviceWorker.ready);
await visit.close();

const game = await openGame();
const engine = await game.evaluate(() => window.kelvotrane.page.engine);
// Where the game's picture lies on its page, for the reference's canvas.
const box = await game.evaluate(() => {
  const r = document.getElementById("screen").getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
});
async function openReference(query, name = "reference.html") {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(`${server.url}/${name}?${new URLSearchParams({ ...box, ...query })}`);
  return page;
}
const reference = await openReference({});
const titleReference = await openReference({ changes: "title" });
const titlePageReference = await openReference({ changes: "title" }, "page-reference.html");

// Side by side: headless chromium shows only the tab in front, so the game and the reference
// take turns in front, SLICE_S seconds each, and what the machine's other work costs falls on
// both alike. The tab behind waits (the game's page, hidden, does nothing). The reference gets
// the game's keys too, which it ignores: what the browser spends on keys counts on both sides.
async function sideBySide(span, during = () => undefined, others = {}) {
  const slices = Math.max(1, Math.round(span / seconds("SLICE_S", 5)));
  const pages = { game, reference, ...others };
  const sums = Object.fromEntries(Object.keys(pages).map((name) => [name, {}]));
  for (let i = 0; i < slices; i++) {
    for (const [name, page] of Object.entries(pages)) {
      await page.bringToFront();
      await sleep(300);
      const figure = name === "game" ? await measureGame(page, span / slices, during(page))
                                     : await measure(page, span / slices, during(page));
      add(sums[name], figure);
    }
  }
  return sums;
}

const phases = [];
// What a page does once after it loads or starts a game (its program compiled again at the
// top tier, as each part of it gets busy) is left out: the game plays a while in front first.
await game.bringToFront();
await sleep(5000);
phases.push(["title", await sideBySide(seconds("TITLE_S", 15), undefined,
                                       { titleReference, titlePageReference })]);
await game.bringToFront();
await game.keyboard.press("Space");  // sound starts with this key
await sleep(5000);
phases.push(["prompt", { game: await measureGame(game, seconds("PROMPT_S", 15)) }]);
await game.keyboard.press("KeyA");
await playKeys(game)(Date.now() + 5000);
phases.push(["play", await sideBySide(seconds("PLAY_S", 30), playKeys)]);
await game.bringToFront();
const state = await game.evaluate(() => ({
  frame: Module._kv_frame(),
  virtualSeconds: Module._kv_virtual_seconds(),
  text: window.kelvotrane.screenText().text[0],
}));
// The game hidden behind an empty tab, then the empty tab alone.
const cover = await browser.newPage();
await cover.bringToFront();
await sleep(1000);
const hiddenFrom = await game.evaluate(() => [document.visibilityState, Module._kv_frame()]);
phases.push(["hidden", { game: await measureGame(game, seconds("HIDDEN_S", 10)) }]);
const hiddenTo = await game.evaluate(() => Module._kv_frame());
await game.close();
await reference.close();
await titleReference.close();
await titlePageReference.close();
await sleep(1000);
const empty = await measure(cover, seconds("HIDDEN_S", 10));

const ratio = (g, r) => `${percent(r).toFixed(1)} %: ${(percent(g) / percent(r)).toFixed(2)} x`;
console.log(`the game's build: ${engine}`);
for (const [name, { game: g, reference: r, titleReference: t, titlePageReference: p }] of phases) {
  let line = `${name}: browser CPU ${percent(g).toFixed(1)} % of one core`;
  if (r) line += `, the reference ${ratio(g, r)}`;
  if (t) line += `, the reference changing what the title changes ${ratio(g, t)}`;
  if (p) line += `, that in the game's page without the game ${ratio(g, p)}`;
  if (name === "hidden") line += `; an empty tab alone ${percent(empty).toFixed(1)} %`;
  line += `; page main thread ${((100 * g.task) / g.wall).toFixed(1)} %`;
  if (r) line += ` (the reference's ${((100 * r.task) / r.wall).toFixed(1)} %)`;
  line += `, ${perSecond(g.presents, g)} presents/s, ${perSecond(g.wakeUps, g)} wake-ups/s ` +
          `over ${g.wall.toFixed(1)} s`;
  console.log(line);
  if (process.env.DETAIL) {
    console.log(`    game: ${detail(g)}`);
    if (r) console.log(`    reference: ${detail(r)}`);
    if (t) console.log(`    reference changing what the title changes: ${detail(t)}`);
    if (p) console.log(`    that in the game's page: ${detail(p)}`);
  }
}
console.log(`while hidden (${hiddenFrom[0]}): frames ${hiddenFrom[1]} to ${hiddenTo}`);
console.log(`after play: frame ${state.frame}, ${state.virtualSeconds.toFixed(1)} s virtual, ` +
            `"${state.text.trim()}"`);
await browser.close();
server.close();
