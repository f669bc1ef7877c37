// The page in Debian's headless chromium: for the animated title, the play prompt (a still
// picture) and a minute of level-1 play, the CPU of the whole browser (all its processes, in
// % of one core), the page's main-thread task time, and the presents (and the rectangles
// put on the canvas) per second.
// Usage: node bench/web.mjs [SITE_DIR]   (after `make web`; puppeteer-core from tests/web)
// Environment: TITLE_S, PROMPT_S, PLAY_S (seconds measured, default 20, 20, 60).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser, serveSite } from "../tests/web/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, "../build-web/site"));
const seconds = (name, value) => Number(process.env[name] || value);
const ticksPerSecond = 100;  // USER_HZ on Linux
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// User + system CPU ticks of `root` and all its descendants.
function treeTicks(root) {
  const parent = new Map();
  const ticks = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  for (const [pid, t] of ticks) {
    for (let p = pid; p > 1; p = parent.get(p) || 0) {
      if (p === root) {
        total += t;
        break;
      }
    }
  }
  return total;
}

const server = await serveSite(site);
const browser = await startBrowser();
const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 800 });
await page.goto(`${server.url}/index.html`);
const pid = browser.process().pid;
await page.waitForFunction(() => window.kelvotrane.screenText().text[0].includes("KELVOTRANE"),
                           { timeout: 20000 });

async function measure(phase, span, during) {
  const taskBefore = (await page.metrics()).TaskDuration;
  const counts = () => page.evaluate(() => [window.kelvotrane.page.presents,
                                            window.kelvotrane.page.puts]);
  const countsBefore = await counts();
  const ticksBefore = treeTicks(pid);
  const t0 = Date.now();
  await during(t0 + span * 1000);
  const wall = (Date.now() - t0) / 1000;
  const cpu = (treeTicks(pid) - ticksBefore) / ticksPerSecond;
  const task = (await page.metrics()).TaskDuration - taskBefore;
  const countsAfter = await counts();
  const presents = countsAfter[0] - countsBefore[0];
  const puts = countsAfter[1] - countsBefore[1];
  console.log(`${phase}: browser CPU ${(100 * cpu / wall).toFixed(1)} % of one core, ` +
              `page main thread ${(100 * task / wall).toFixed(1)} %, ` +
              `${(presents / wall).toFixed(1)} presents/s (${(puts / wall).toFixed(1)} ` +
              `rectangles/s) over ${wall.toFixed(1)} s`);
}

const idle = async (end) => sleep(end - Date.now());
await measure("title", seconds("TITLE_S", 20), idle);
await page.keyboard.press("Space");  // sound starts with this key
await sleep(3000);
await measure("prompt", seconds("PROMPT_S", 20), idle);
await page.keyboard.press("KeyA");
await sleep(500);
await measure("play", seconds("PLAY_S", 60), async (end) => {
  const keys = ["ArrowLeft", "ArrowDown", "ArrowRight", "ArrowDown"];
  for (let n = 0; Date.now() < end; n++) {
    await page.keyboard.press(keys[n % 4]);
    await sleep(250);
  }
});
const state = await page.evaluate(() => ({
  frame: Module._kv_frame(),
  virtualSeconds: Module._kv_virtual_seconds(),
  text: window.kelvotrane.screenText().text[0],
}));
console.log(`after play: frame ${state.frame}, ${state.virtualSeconds.toFixed(1)} s virtual, ` +
            `"${state.text.trim()}"`);
await browser.close();
server.close();
