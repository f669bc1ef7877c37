// The board's own page and its boards: live, all verified, today's and the days before, each
// run marked, against the real kelvotrane-board and its PostgreSQL cluster, in headless
// chromium. Its runs are put in through the API: live ones from tickets, others without.
// Usage: node board_page_test.mjs BOARD_BINARY DATA_DIR OUT_DIR
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { freePort, sleep, startBoard, waitFor } from "./board_harness.mjs";
import { startBrowser } from "./harness.mjs";

const [boardBinary, dataDir, outDir] = process.argv.slice(2).map((a) => path.resolve(a));
fs.mkdirSync(outDir, { recursive: true });

let browser;
let board;
let url;
const home = fs.mkdtempSync(path.join(os.tmpdir(), "kv-board-page-"));
// Run by root, the cluster runs as postgres, which must reach its folder.
fs.chmodSync(home, 0o755);

// SQL on the board's own cluster, as the board connects to it.
function sql(statement, dbname = "postgres") {
  const socket = path.join(home, "kelvotrane-board", "socket");
  return execFileSync("psql", ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", "-c", statement,
                               `host=${socket} dbname=${dbname} user=kvboard`], { encoding: "utf8" });
}

before(async () => {
  const port = await freePort();
  url = `http://127.0.0.1:${port}`;
  board = await startBoard(boardBinary, port, dataDir, home);
  browser = await startBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (board && board.exitCode === null) {
    board.kill("SIGTERM");
    await board.exited;
  }
  fs.writeFileSync(path.join(outDir, "board-page.log"), board ? board.log : "");
  fs.rmSync(home, { recursive: true, force: true });
});

async function open(where, viewport = { width: 1280, height: 800 }) {
  const page = await browser.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.setViewport(viewport);
  await page.goto(url + where);
  return page;
}
const phone = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

const api = async (p, init) => {
  const r = await fetch(url + p, init);
  return { status: r.status, body: await r.json() };
};

// A game that starts and idles to its game over, kept as a demo of one game from `random`;
// `lines` say its speed and ticket, if any.
const keptDemo = (clock, random, lines) =>
  `kelvotrane-demo 2\nclock ${clock}\nstart 0\nframes 0\nrandom ${random}\nrules 2\n${lines}` +
  "0 Space\n1 Enter\n";

const tokens = {};
async function postRun(name, demo) {
  const headers = { "Board-Name": name, "Content-Type": "text/plain" };
  if (tokens[name]) headers.Authorization = "Bearer " + tokens[name];
  const posted = await api("/api/runs", { method: "POST", headers, body: demo });
  assert.equal(posted.status, 202, JSON.stringify(posted.body));
  if (posted.body.token) tokens[name] = posted.body.token;
  const end = Date.now() + 60000;
  for (;;) {
    const run = (await api("/api/runs/" + posted.body.id)).body;
    if (run.status !== "queued" && run.status !== "verifying") {
      assert.equal(run.status, "verified", JSON.stringify(run));
      return run;
    }
    assert.ok(Date.now() < end, "run " + posted.body.id + " not verified within a minute");
    await sleep(100);
  }
}
// A run played live from a ticket of the day's.
async function dayRun(name, clock) {
  const headers = { "Board-Name": name };
  if (tokens[name]) headers.Authorization = "Bearer " + tokens[name];
  const ticket = await api("/api/tickets?day=today", { method: "POST", headers });
  assert.equal(ticket.status, 201, JSON.stringify(ticket.body));
  assert.equal(ticket.body.attempt, true);
  const run = await postRun(name, keptDemo(clock, ticket.body.random,
                                           `speed 100\nticket ${ticket.body.id}\n`));
  assert.equal(run.live, true, JSON.stringify(run));
  assert.equal(run.ofTheDay, true, JSON.stringify(run));
  return run;
}

// What the board shows: the rows' name, score and how each was played.
const rows = (page) => page.$$eval("#best-runs tr", (trs) => trs.map((r) => ({
  name: r.querySelector("td.name").textContent,
  mark: r.querySelector("td.mark").textContent,
  title: r.querySelector("td.mark .played").title,
})));
const shown = (page) => page.evaluate(() => ({
  title: document.getElementById("best-title").dataset.text ||
    document.getElementById("best-title").textContent.trim(),
  none: document.getElementById("best-none").hidden ? null
    : document.getElementById("best-none").textContent,
  tab: document.querySelector("#tabs a[aria-current=page]")?.id,
  problem: document.getElementById("problem").hidden ? null
    : document.getElementById("problem").textContent,
}));
const names = async (page) => (await rows(page)).map((r) => r.name).join(" ");
const noWider = async (page) => {
  const look = await page.evaluate(() => ({ scroll: document.documentElement.scrollWidth,
                                            width: window.innerWidth }));
  assert.ok(look.scroll <= look.width, JSON.stringify(look));
};

let today;
let yesterday;

test("an empty board says so in its own words, on each of its boards", async () => {
  const page = await open("/");
  const none = async (what) => (await waitFor(page, what, async () => (await shown(page)).none,
                                              10000));
  assert.match(await none("the empty live board"), /^No live runs yet\./);
  assert.equal((await shown(page)).tab, "tab-live");
  await page.click("#tab-today");
  today = (await api("/api/days")).body.today;
  await waitFor(page, "today's empty board", async () => /^TODAY/.test((await shown(page)).title), 10000);
  assert.equal((await shown(page)).title, "TODAY " + today);
  assert.match(await none("today's empty board"), new RegExp(`^No runs on the board of ${today} yet\\.`));
  await page.click("#tab-days");
  await waitFor(page, "no days", async () => /^No day has been played yet/.test((await shown(page)).none), 10000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the live board lists only live runs; All lists every verified one, each marked, the " +
     "reason shown for one that is not live; the board is kept in the address: a reload of " +
     "#all opens All, and Back goes to the board before", async () => {
  // ann's run counts for a day that is then made yesterday's; bob's for today; cat's is not
  // live: no ticket, at half speed.
  const ann = await dayRun("ann", 1);
  for (const table of ["days", "tickets", "runs"]) {
    sql(`UPDATE ${table} SET day = day - 1 WHERE day IS NOT NULL`);
  }
  yesterday = (await api("/api/runs/" + ann.id)).body.day;
  assert.ok(yesterday < today, yesterday);
  await dayRun("bob", 2);
  const cat = await postRun("cat", keptDemo(3, "1234abcd", "speed 50\n"));
  assert.equal(cat.live, false);
  const catReason = cat.liveReason;
  assert.match(catReason, /without a ticket/);

  const page = await open("/");
  await waitFor(page, "the live runs", async () => (await names(page)) === "ann bob", 10000);
  for (const r of await rows(page)) assert.match(r.mark, /^live/);
  assert.equal((await shown(page)).title, "LIVE RUNS");
  await page.screenshot({ path: path.join(outDir, "board-page-live.png"), fullPage: true });

  // The keyboard: from the menu to the tabs, Enter on All.
  const order = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press("Tab");
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order, ["play", "home", "tab-live", "tab-all"]);
  await page.keyboard.press("Enter");
  await waitFor(page, "every verified run", async () => (await names(page)) === "ann bob cat", 10000);
  assert.equal(new URL(page.url()).hash, "#all");
  assert.deepEqual(await shown(page), { title: "ALL VERIFIED RUNS", none: null, tab: "tab-all",
                                        problem: null });
  const all = await rows(page);
  assert.equal(all[2].mark, "not live" + catReason);
  assert.equal(all[2].title, "Not live: " + catReason);
  // The reason's line is seen, under the mark.
  const line = await page.$eval("#best-runs tr:nth-child(3) .reason", (e) => {
    const b = e.getBoundingClientRect();
    return { height: b.height, visible: getComputedStyle(e).visibility };
  });
  assert.ok(line.height > 0 && line.visible === "visible", JSON.stringify(line));
  // ann's run counts for its day, which it names and leads to.
  assert.match(all[0].mark, new RegExp(`^liverun of ${yesterday}$`));
  assert.match(all[1].mark, new RegExp(`^liverun of ${today}$`));
  await page.screenshot({ path: path.join(outDir, "board-page-all.png"), fullPage: true });

  await page.reload();
  await waitFor(page, "All after a reload", async () => (await names(page)) === "ann bob cat", 10000);
  assert.equal((await shown(page)).tab, "tab-all");
  await page.goBack();
  await waitFor(page, "Live again after Back", async () => (await names(page)) === "ann bob", 10000);
  assert.equal((await shown(page)).tab, "tab-live");
  await page.goForward();
  await waitFor(page, "All again after Forward", async () => (await names(page)) === "ann bob cat", 10000);

  // A player's runs carry the same marks.
  await page.click(`#best-runs a[data-key="name-${cat.id}"]`);
  await waitFor(page, "cat's runs", () => page.$eval("#player-runs", (b) => b.textContent.includes("not live")),
                10000);
  assert.equal(new URL(page.url()).hash, "#all");
  assert.equal(await page.$eval("#player-runs td.status", (c) => c.textContent),
               "verifiednot live" + catReason);

  // Watch says it too.
  await Promise.all([page.waitForNavigation(),
                     page.click(`#player-runs a[data-key="watch-${cat.id}"]`)]);
  const watching = await waitFor(page, "the watch", () => page.$eval("#watch-state", (p) =>
    /^Watching/.test(p.textContent) && p.textContent), 30000);
  assert.equal(watching, `Watching run ${cat.id} of cat: 0 points, level 1. Not live: ${catReason}. ` +
               "Keys are ignored.");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("today's board and a past day's, each from the list of days, with their neighbours; a " +
     "day with no runs and a date that is none say so", async () => {
  const page = await open("/#days");
  await waitFor(page, "the days", async () => (await page.$$("#days tr")).length === 2, 10000);
  assert.deepEqual(await page.$$eval("#days tr", (trs) => trs.map((r) => r.textContent)),
                   [`${today} (today)10`, `${yesterday}10`]);
  assert.equal((await shown(page)).tab, "tab-days");
  await page.screenshot({ path: path.join(outDir, "board-page-days.png"), fullPage: true });
  await page.click(`#days a[data-key="day-${yesterday}"]`);
  await waitFor(page, "the past day's board", async () => (await names(page)) === "ann", 10000);
  assert.equal(new URL(page.url()).hash, "#day=" + yesterday);
  assert.deepEqual(await shown(page), { title: "BOARD OF " + yesterday, none: null, tab: "tab-days",
                                        problem: null });
  assert.match((await rows(page))[0].mark, /^live$/);
  await page.screenshot({ path: path.join(outDir, "board-page-day.png"), fullPage: true });
  // The day after it is today, whose board the Today tab shows too.
  await page.click("#day-steps a[data-key=later]");
  await waitFor(page, "today's board", async () => (await names(page)) === "bob", 10000);
  assert.equal((await shown(page)).title, "TODAY " + today);
  assert.equal((await shown(page)).tab, "tab-today");

  await page.goto(url + "/#day=2000-01-01");
  await waitFor(page, "a day without runs", async () => (await shown(page)).none, 10000);
  assert.equal((await shown(page)).none, "No runs on the board of 2000-01-01.");
  await page.goto(url + "/#day=2027-02-30");
  const said = await waitFor(page, "a date that is none", async () => (await shown(page)).problem, 10000);
  assert.equal(said, "The board cannot show that: day must be a date YYYY-MM-DD, or today.");
  assert.equal(await page.$eval("#best-table", (t) => t.hidden), true);

  // On a phone: the tabs, the day's board and the list of days within the screen.
  const small = await open("/#all", phone);
  await waitFor(small, "every run", async () => (await names(small)) === "ann bob cat", 10000);
  await noWider(small);
  const reason = await small.$eval("#best-runs tr:nth-child(3) .reason", (e) => e.getBoundingClientRect().right);
  assert.ok(reason <= phone.width, String(reason));
  await small.screenshot({ path: path.join(outDir, "board-page-phone.png"), fullPage: true });
  await small.click("#tab-days");
  await waitFor(small, "the days", async () => (await small.$$("#days tr")).length === 2, 10000);
  await noWider(small);
  // Only the days: the runs of the board before are gone.
  assert.equal(await small.$eval("#best-table", (t) => t.getBoundingClientRect().height), 0);
  await small.screenshot({ path: path.join(outDir, "board-page-phone-days.png"), fullPage: true });
  assert.deepEqual(page.errors, []);
  assert.deepEqual(small.errors, []);
  await page.close();
  await small.close();
});

test("the board's store away: one line says so, the runs shown stay, and the page comes " +
     "back by itself", async () => {
  const page = await open("/#all");
  await waitFor(page, "every run", async () => (await names(page)) === "ann bob cat", 10000);
  // No new connection to the store, and the board's own cut.
  sql("ALTER DATABASE postgres ALLOW_CONNECTIONS false; " +
      "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity " +
      "WHERE datname = 'postgres' AND pid <> pg_backend_pid()", "template1");
  try {
    assert.equal((await api("/api/board")).status, 503);
    const said = await waitFor(page, "the store away", async () => (await shown(page)).problem, 15000);
    assert.equal(said, "The board's store is away for now; the page tries again by itself.");
    assert.equal(await page.$eval("#problem", (p) => p.getBoundingClientRect().height <
      2 * parseFloat(getComputedStyle(p).lineHeight)), true);
    assert.equal(await names(page), "ann bob cat");
  } finally {
    sql("ALTER DATABASE postgres ALLOW_CONNECTIONS true", "template1");
  }
  await waitFor(page, "the board back", async () => (await shown(page)).problem === null, 30000);
  assert.deepEqual(page.errors, []);
  await page.close();
});
