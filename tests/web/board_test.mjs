// The board in the browser: the real kelvotrane-board serving the game's page and the board
// page from one origin, its store a real PostgreSQL cluster (the board's own private one, in a
// folder of this test's), driven in Debian's headless chromium.
// Usage: node board_test.mjs BOARD_BINARY NATIVE_BINARY DATA_DIR DEMO_DIR OUT_DIR
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { freePort, sleep, startBoard, waitFor } from "./board_harness.mjs";
import { startBrowser } from "./harness.mjs";

const [boardBinary, nativeBinary, dataDir, demoDir, outDir] = process.argv.slice(2).map((a) => path.resolve(a));
fs.mkdirSync(outDir, { recursive: true });

let browser;
let board;
let port;
let url;
// The board's data folder: its private cluster lives there from the first start to the last.
const home = fs.mkdtempSync(path.join(os.tmpdir(), "kv-board-web-"));
// Run by root, the cluster runs as postgres, which must reach its folder.
fs.chmodSync(home, 0o755);

async function stopBoard() {
  board.kill("SIGTERM");
  await board.exited;
}

before(async () => {
  port = await freePort();
  url = `http://127.0.0.1:${port}`;
  board = await startBoard(boardBinary, port, dataDir, home);
  browser = await startBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (board && board.exitCode === null) await stopBoard();
  fs.writeFileSync(path.join(outDir, "board.log"), board ? board.log : "");
  fs.rmSync(home, { recursive: true, force: true });
});

async function open(where, viewport = { width: 1280, height: 800 }, context = browser) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.errors = errors;
  await page.setViewport(viewport);
  await page.goto(url + where);
  return page;
}

const screenText = (page) => page.evaluate(() => window.kelvotrane.screenText().text);
const runs = (page) => page.evaluate(() => window.kelvotrane.page.runs);
const apiGet = async (p) => (await fetch(url + p)).json();
// The rows of the board page's best runs: rank, name, score, level.
const bestRows = (page) => page.$$eval("#best-runs tr", (rows) =>
  rows.map((r) => Array.from(r.querySelectorAll("td")).slice(0, 4).map((c) => c.textContent)));
// The game page's list of the best: score, the board's word on it, and the line under it
// (why it is not live, its day), with the name its demo is kept under.
const keptRows = (page) => page.$$eval("#best-games tr.game", (rows) => {
  const games = window.kelvotrane.best.load();
  return rows.map((r, i) => {
    const next = r.nextElementSibling;
    const why = next && next.classList.contains("why") ? next.textContent : "";
    return [r.children[1].textContent, r.querySelector("td.board .word")?.textContent, why,
            Boolean(r.querySelector("td.board .day-mark")), games[i] && games[i].name];
  });
});
// The demo of the list's game of that name, as the page keeps it.
const keptDemo = (page, name) => page.evaluate((n) => localStorage.getItem("kelvotrane.demo." + n),
                                               name);
// The name of the game the list has gained since `before` (its names then).
const newGame = async (page, before) => (await keptRows(page)).find((r) => !before.includes(r[4]));
const tickets = (page) => page.evaluate(() => window.kelvotrane.board.tickets);

// A game at the page's top speed, so that its ships run out of fuel within seconds.
async function playToGameOver(page) {
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  const before = (await keptRows(page)).map((r) => r[4]);
  await page.focus("#stage");
  await page.keyboard.press("Space");
  await sleep(300);
  await page.keyboard.press("KeyA");
  await page.keyboard.press("ArrowDown");
  return (await waitFor(page, "the game among the best", () => newGame(page, before), 60000))[4];
}

// A game at the page's own speed that ends within seconds of play: every shot fired as soon
// as it can be, so that each ship is lost to its empty gun.
async function playFiring(page) {
  await waitFor(page, "the title", async () => (await screenText(page))[0].includes("KELVOTRANE"),
                20000);
  const before = (await keptRows(page)).map((r) => r[4]);
  await page.focus("#stage");
  await sleep(2500);  // the title's first pass reads no keys
  await page.keyboard.press("Space");
  await waitFor(page, "the play screen", async () => /^SCORE/.test((await screenText(page))[0]),
                10000);
  await page.keyboard.press("KeyA");
  const end = Date.now() + 120000;
  for (;;) {
    const game = await newGame(page, before);
    if (game) return game[4];
    if (Date.now() > end) assert.fail(`no game over; page errors: ${page.errors.join("; ")}`);
    await page.keyboard.press("ArrowDown");
    await sleep(40);
  }
}

// The board's word on the list's game of that name, once the board is done with it.
const boardDone = (page, name) => waitFor(page, "the board's word on the game", async () => {
  const row = (await keptRows(page)).find((r) => r[4] === name);
  return row && !["unsent", "queued", "verifying"].includes(row[1]) ? row : null;
}, 90000);

// A name taken in a fresh browser, on the game page at `query`.
async function player(name, query, context) {
  const page = await open("/play/" + query, undefined, context);
  await waitFor(page, "the name asked for", () => page.$eval("#board-ask", (f) => !f.hidden), 20000);
  await page.type("#board-name", name);
  await page.keyboard.press("Enter");
  await waitFor(page, "the name kept", () => page.$eval("#board-player", (p) => !p.hidden), 5000);
  return page;
}

const hex = (n) => n.toString(16).padStart(8, "0");
// The longest wait for a ticket the game takes.
const PATIENT = "ticketwait=5000";

function nativeScore(demo) {
  const file = path.join(outDir, "downloaded.txt");
  const state = path.join(outDir, "downloaded.json");
  fs.writeFileSync(file, demo);
  execFileSync(nativeBinary, ["--headless", "--playdemo", file, "--dump-state", state],
               { cwd: dataDir });
  return JSON.parse(fs.readFileSync(state, "utf8")).score;
}

let first;  // the run of the first game: { id, score }

test("a game played in the page to its game over is submitted under the name asked for once, " +
     "verified, and appears on the board page without a reload; Watch replays it to its score " +
     "and Download gives a demo the native replay takes to it", async () => {
  // The game's page plays faster than live: its run is on the board of every verified run.
  const boardPage = await open("/#all");
  await waitFor(boardPage, "the empty board", () => boardPage.$eval("#best-none", (n) => !n.hidden), 10000);
  await boardPage.evaluate(() => { window.notReloaded = true; });

  const game = await open("/play/?speed=10000");
  await waitFor(game, "the title", async () => (await screenText(game))[0].includes("KELVOTRANE"),
                20000);
  await waitFor(game, "the name asked for", () => game.$eval("#board-ask", (f) => !f.hidden), 20000);
  await game.type("#board-name", "ann");
  await game.keyboard.press("Enter");
  await waitFor(game, "the name kept", () => game.$eval("#board-player", (p) => !p.hidden && p.textContent), 5000);
  // What was typed went to the field, not to the game: still at its title.
  assert.match((await screenText(game))[0], /KELVOTRANE/);
  assert.equal(await game.evaluate(() => JSON.parse(localStorage.getItem("kelvotrane.board.player")).name), "ann");

  await playToGameOver(game);
  const [kept] = await waitFor(game, "the game verified in the list", async () => {
    const rows = await keptRows(game);
    return rows.length > 0 && rows[0][1] === "verified" ? rows : null;
  }, 90000);
  const score = Number(kept[0]);
  await game.screenshot({ path: path.join(outDir, "board-game.png") });
  // The token the page made and sent with the first run is kept with the name.
  const stored = await game.evaluate(() => JSON.parse(localStorage.getItem("kelvotrane.board.player")));
  assert.match(stored.token, /^[A-Za-z0-9_-]{32,}$/);

  // The board page was hidden behind the game all along: it asked for nothing meanwhile.
  assert.equal(await boardPage.evaluate(() => document.hidden), true);
  const polls = await boardPage.evaluate(() => window.kelvotraneBoard.polls());
  await sleep(5000);
  assert.equal(await boardPage.evaluate(() => window.kelvotraneBoard.polls()), polls);
  await boardPage.bringToFront();
  const [row] = await waitFor(boardPage, "the run on the board page", async () => {
    const rows = await bestRows(boardPage);
    return rows.length > 0 ? rows : null;
  }, 20000);
  assert.deepEqual(row.slice(0, 3), ["1", "ann", String(score)]);
  assert.equal(await boardPage.evaluate(() => window.notReloaded), true);
  const id = Number(await boardPage.$eval("#best-runs tr", (r) => r.dataset.id));
  first = { id, score };
  await boardPage.screenshot({ path: path.join(outDir, "board-desktop.png"), fullPage: true });

  // The name leads to the player's runs, with their statuses.
  await boardPage.click("#best-runs tr a[data-key^=name]");
  await waitFor(boardPage, "ann's runs", () => boardPage.$eval("#player-runs", (b) =>
    b.textContent.includes("verified")), 10000);
  assert.match(await boardPage.$eval("#player-title", (t) => t.textContent), /YOUR RUNS: ann/);

  // Download: the demo, which the native program replays to that score.
  const downloads = fs.mkdtempSync(path.join(outDir, "downloads-"));
  const session = await boardPage.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await boardPage.click(`#best-runs a[data-key="download-${id}"]`);
  const saved = await waitFor(boardPage, "the downloaded demo", async () => {
    const files = fs.readdirSync(downloads).filter((f) => f.endsWith(".txt"));
    return files.length > 0 ? path.join(downloads, files[0]) : null;
  }, 10000);
  assert.equal(nativeScore(fs.readFileSync(saved, "utf8")), score);

  // Watch: the game's page replays it, here at 8x, to its score on the screen.
  await Promise.all([boardPage.waitForNavigation(),
                     boardPage.click(`#best-runs a[data-key="watch-${id}"]`)]);
  const watch = boardPage;
  assert.equal(new URL(watch.url()).pathname, "/play/");
  await waitFor(watch, "the watch", () => watch.evaluate(() => {
    const s = window.kelvotrane.state();
    return s.ready && s.replay;
  }), 20000);
  await watch.click('#watch-speeds button[data-speed="8"]');
  const seen = new Set();
  const replayed = await waitFor(watch, "the end of the watch", async () => {
    const text = (await screenText(watch)).join("\n");
    const m = /SCORE\s+(\d+)/.exec(text);
    if (m) seen.add(Number(m[1]));
    const r = (await runs(watch)).filter((run) => run.replay);
    return r.length > 0 ? r[0] : null;
  }, 120000);
  assert.equal(replayed.status, 0, replayed.message);
  assert.equal(JSON.parse(replayed.state).score, score);
  assert.ok(seen.has(score), `the screen read ${[...seen]}`);
  assert.equal(await watch.$eval("#watch-progress", (p) => p.value), 1);
  await watch.screenshot({ path: path.join(outDir, "board-watch.png") });
  assert.deepEqual(game.errors, []);
  assert.deepEqual(watch.errors, []);
  await game.close();
  await watch.close();
});

test("the board page on a phone: every run readable, nothing wider than the screen", async () => {
  const phone = await open("/#all", { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true,
                                  hasTouch: true });
  await waitFor(phone, "the runs", async () => (await bestRows(phone)).length > 0, 10000);
  const look = await phone.evaluate(() => {
    const row = document.querySelector("#best-runs tr");
    const box = (sel) => row.querySelector(sel).getBoundingClientRect();
    return {
      scroll: document.documentElement.scrollWidth, width: window.innerWidth,
      cells: ["td.rank", "td.name", "td.score", "td.level", "td.date", "td.actions a"].map((s) => {
        const b = box(s);
        return { s, left: b.left, right: b.right, height: b.height };
      }),
      font: parseFloat(getComputedStyle(row).fontSize),
    };
  });
  assert.ok(look.scroll <= look.width, JSON.stringify(look));
  for (const c of look.cells) {
    assert.ok(c.left >= 0 && c.right <= look.width && c.height > 0, JSON.stringify(c));
  }
  assert.ok(look.font >= 14, `font ${look.font}px`);
  await phone.screenshot({ path: path.join(outDir, "board-phone.png"), fullPage: true });
  assert.deepEqual(phone.errors, []);
  await phone.close();
});

test("the keyboard alone: Tab goes from the menu to each run's name, Watch and Download; " +
     "Enter on Watch opens the watch, whose speed and pause the keyboard sets", async () => {
  const page = await open("/#all");
  await waitFor(page, "the runs", async () => (await bestRows(page)).length > 0 &&
    (await page.$$("#player-runs tr")).length > 0, 10000);
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    return e.dataset.key || e.id || e.textContent;
  });
  const order = [];
  for (let i = 0; i < 11; i++) {
    await page.keyboard.press("Tab");
    order.push(await focused());
  }
  const id = first.id;
  assert.deepEqual(order, ["play", "home", "tab-live", "tab-all", "tab-today", "tab-days",
                           `name-${id}`, `watch-${id}`, `download-${id}`, `watch-${id}`, `download-${id}`]);
  // The focus is seen.
  const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.equal(outline, "solid");
  // Back to the best runs' Watch, and Enter.
  for (let i = 0; i < 3; i++) await page.keyboard.down("Shift"), await page.keyboard.press("Tab");
  await page.keyboard.up("Shift");
  assert.equal(await focused(), `watch-${id}`);
  await Promise.all([page.waitForNavigation(), page.keyboard.press("Enter")]);
  assert.equal(new URL(page.url()).search, `?watch=${id}`);
  await waitFor(page, "the watch", () => page.evaluate(() => window.kelvotrane.state().replay), 20000);

  // Tab to 8x, Enter; then to Pause, Space: the game stands still.
  const tabTo = async (key) => {
    for (let i = 0; i < 20 && (await focused()) !== key; i++) await page.keyboard.press("Tab");
    assert.equal(await focused(), key);
  };
  await tabTo("8x");
  await page.keyboard.press("Enter");
  assert.equal(await page.$eval('#watch-speeds button[data-speed="8"]', (b) => b.getAttribute("aria-pressed")), "true");
  await page.keyboard.down("Shift");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  await page.keyboard.up("Shift");
  assert.equal(await focused(), "watch-pause");
  await page.keyboard.press(" ");
  await sleep(300);
  const time = () => page.evaluate(() => window.kelvotrane.state().virtualSeconds);
  const still = await time();
  await sleep(1000);
  assert.equal(await time(), still);
  await page.keyboard.press(" ");
  await waitFor(page, "the game going on", async () => (await time()) > still, 5000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the board stopped while the page sends: the game waits in the outbox, across a reload, " +
     "and is sent once the board is back, and shown once", async () => {
  const game = await open("/play/?speed=10000");
  await waitFor(game, "the page kept by its service worker", () =>
    game.evaluate(() => navigator.serviceWorker.controller !== null), 20000);
  await waitFor(game, "the name", () => game.$eval("#board-player", (p) => !p.hidden), 20000);
  const before = (await apiGet("/api/runs?name=ann")).runs.length;
  await stopBoard();

  await playToGameOver(game);
  const unsent = async () => (await keptRows(game)).filter((r) => r[1] === "unsent").length;
  await waitFor(game, "the game in the outbox", async () => (await unsent()) === 1, 10000);
  // The ticket could not be had: the game went on as an open run.
  const [ticket] = (await tickets(game)).slice(-1);
  assert.equal(ticket.taken, false, JSON.stringify(ticket));
  const away = await game.evaluate(() => window.kelvotrane.board.outbox()[0].demo);
  assert.doesNotMatch(away, /^ticket /m);
  await game.reload();
  await waitFor(game, "the page again, without its server", async () =>
    (await screenText(game))[0].includes("KELVOTRANE"), 20000);
  await waitFor(game, "the outbox after the reload", async () => (await unsent()) === 1, 10000);
  assert.equal(await game.evaluate(() => window.kelvotrane.board.outbox().length), 1);

  board = await startBoard(boardBinary, port, dataDir, home);
  await waitFor(game, "the game sent and verified", async () => {
    const rows = await keptRows(game);
    return (await unsent()) === 0 && rows.some((r) => r[1] === "verified") &&
      rows.every((r) => r[1] === "verified");
  }, 90000);
  const mine = (await apiGet("/api/runs?name=ann")).runs;
  assert.equal(mine.length, before + 1, JSON.stringify(mine));
  assert.equal(new Set(mine.map((r) => r.id)).size, mine.length);

  const boardPage = await open("/?name=ann");
  await waitFor(boardPage, "ann's runs", async () =>
    (await boardPage.$$("#player-runs tr")).length === mine.length, 10000);
  assert.deepEqual(game.errors, []);
  await game.close();
  await boardPage.close();
});

test("watching at 8x costs the page less a game second than at 1x: the picture skips the " +
     "game's frames", async () => {
  // A long run: two whole games of the rule-based player, whatever the board made of it.
  const demo = fs.readFileSync(path.join(demoDir, "whole_run.txt"), "utf8");
  const posted = await fetch(url + "/api/runs", { method: "POST", headers: { "Board-Name": "bot" },
                                                   body: demo });
  assert.ok(posted.ok, String(posted.status));
  const { id } = await posted.json();
  const page = await open(`/play/?watch=${id}`);
  await waitFor(page, "the watch", () => page.evaluate(() => window.kelvotrane.state().replay), 20000);
  // Through the title at 8x, then each speed over the same kind of play.
  await page.evaluate(() => window.kelvotrane.watch.setSpeed(8));
  await waitFor(page, "the play", async () => /^SCORE/.test((await screenText(page))[0]), 30000);
  // The main thread's busy time and the game's seconds, at each speed in turn, three times,
  // so that both speeds see alike parts of the run.
  const one = { busy: 0, gameSeconds: 0 };
  const eight = { busy: 0, gameSeconds: 0 };
  for (let round = 0; round < 3; round++) {
    for (const [speed, sum] of [[1, one], [8, eight]]) {
      await page.evaluate((n) => window.kelvotrane.watch.setSpeed(n), speed);
      await sleep(300);
      const m0 = await page.metrics();
      const v0 = await page.evaluate(() => window.kelvotrane.state().virtualSeconds);
      await sleep(2000);
      const m1 = await page.metrics();
      const v1 = await page.evaluate(() => window.kelvotrane.state().virtualSeconds);
      sum.busy += m1.TaskDuration - m0.TaskDuration;
      sum.gameSeconds += v1 - v0;
    }
  }
  for (const sum of [one, eight]) sum.perGameSecond = sum.busy / sum.gameSeconds;
  console.log(`# page busy per game second: 1x ${(one.perGameSecond * 1000).toFixed(1)} ms ` +
              `(${one.gameSeconds.toFixed(1)} game s), 8x ${(eight.perGameSecond * 1000).toFixed(1)} ms ` +
              `(${eight.gameSeconds.toFixed(1)} game s)`);
  assert.ok(eight.gameSeconds > 5 * one.gameSeconds, JSON.stringify({ one, eight }));
  assert.ok(eight.perGameSecond < one.perGameSecond, JSON.stringify({ one, eight }));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("another browser asking for a name that is taken is told so and asked again; its game " +
     "waits for the new name and goes under it; a run the board does not have says so", async () => {
  // A browser of its own: none of ann's storage.
  const context = await browser.createBrowserContext();
  const game = await open("/play/?speed=10000", undefined, context);
  await waitFor(game, "the name asked for", () => game.$eval("#board-ask", (f) => !f.hidden), 20000);
  await game.type("#board-name", "ann");
  await game.keyboard.press("Enter");
  await playToGameOver(game);
  const told = await waitFor(game, "the name refused", async () => {
    const shown = await game.$eval("#board-ask", (f) => !f.hidden);
    const note = await game.$eval("#board-note", (n) => n.textContent);
    return shown && note ? note : null;
  }, 20000);
  assert.equal(told, "The name ann is taken on this board. Choose another name; the games wait for it.");
  assert.equal(await game.evaluate(() => window.kelvotrane.board.outbox().length), 1);
  await game.$eval("#board-name", (i) => { i.value = ""; });
  await game.type("#board-name", "bea");
  await game.keyboard.press("Enter");
  await waitFor(game, "the game sent under bea", async () =>
    (await game.evaluate(() => window.kelvotrane.board.outbox().length)) === 0, 20000);
  assert.equal((await apiGet("/api/runs?name=bea")).runs.length, 1);
  assert.equal(await game.evaluate(() => JSON.parse(localStorage.getItem("kelvotrane.board.player")).name), "bea");

  const missing = await open("/play/?watch=999999", undefined, context);
  const said = await waitFor(missing, "the missing run", () => missing.$eval("#watch-state", (p) =>
    /cannot be had/.test(p.textContent) && p.textContent), 20000);
  assert.match(said, /^Run 999999 cannot be had from the board: no such run\.$/);
  assert.deepEqual(game.errors, []);
  await context.close();
});

test("a game played live in the page, from the ticket it took as it left its title, lands on " +
     "the live board; one played at speed 50 is verified, not live, and the page says why", async () => {
  const context = await browser.createBrowserContext();
  // Games meant to take a ticket wait for it the longest the game allows, so that a board on
  // a loaded machine still answers in time; the default's bound is the test after this one's.
  const live = await player("cy", "?" + PATIENT, context);
  const liveGame = await playFiring(live);
  const [score, word, why] = await boardDone(live, liveGame);
  assert.equal(word, "live", why);
  assert.equal(why, "");
  const demo = await keptDemo(live, liveGame);
  const [ticket] = await tickets(live);
  assert.equal(ticket.taken, true, JSON.stringify(ticket));
  console.log(`# the ticket came in ${ticket.waitedMs.toFixed(1)} ms`);
  assert.match(demo, /^speed 100$/m);
  assert.match(demo, new RegExp(`^ticket ${ticket.id}$`, "m"));
  assert.match(demo, new RegExp(`^random ${hex(ticket.random)}$`, "m"));
  const board = await apiGet("/api/board");
  const listed = board.runs.find((r) => r.name === "cy");
  assert.ok(listed && listed.live === true && listed.score === Number(score), JSON.stringify(board));
  await live.screenshot({ path: path.join(outDir, "board-live.png") });
  assert.deepEqual(live.errors, []);
  await live.close();

  // The other build of the game waits for its ticket the same way.
  const slow = await open("/play/?speed=50&engine=asyncify&" + PATIENT, undefined, context);
  const [, slowWord, slowWhy] = await boardDone(slow, await playFiring(slow));
  assert.equal(slowWord, "verified");
  assert.equal(slowWhy, "Not live: it was played at speed 50, not 100.");
  const [slowTicket] = await tickets(slow);
  assert.equal(slowTicket.taken, true, JSON.stringify(slowTicket));
  assert.equal(await slow.evaluate(() => window.kelvotrane.page.engine), "asyncify");
  await slow.screenshot({ path: path.join(outDir, "board-not-live.png") });
  assert.deepEqual(slow.errors, []);
  await context.close();
});

test("a board that takes the ticket's request and never answers: the game goes on after " +
     "200 ms, an open run, and its request is let go; in either build of the game", async () => {
  for (const [name, engine] of [["dan", ""], ["dee", "&engine=asyncify"]]) {
    await heldTicket(name, engine);
  }
});

async function heldTicket(who, engine) {
  const context = await browser.createBrowserContext();
  const game = await player(who, "?speed=10000" + engine, context);
  // The browser holds every request for a ticket: none is ever answered.
  const held = [];
  const session = await game.createCDPSession();
  session.on("Fetch.requestPaused", (event) => held.push(event.request.url));
  await session.send("Fetch.enable", { patterns: [{ urlPattern: "*/api/tickets*" }] });
  const name = await playToGameOver(game);
  const [ticket] = await tickets(game);
  assert.equal(ticket.taken, false, JSON.stringify(ticket));
  console.log(`# the game (${await game.evaluate(() => window.kelvotrane.page.engine)}) waited ` +
              `${ticket.waitedMs.toFixed(1)} ms for a ticket that never came`);
  assert.ok(ticket.waitedMs >= 199 && ticket.waitedMs < 2000, JSON.stringify(ticket));
  assert.equal(held.length, 1, JSON.stringify(held));
  const [, , why] = await boardDone(game, name);
  assert.equal(why, "Not live: it was played without a ticket.");
  assert.doesNotMatch(await keptDemo(game, name), /^(ticket|random) /m);
  assert.deepEqual(game.errors, []);
  await context.close();
}

test("Today: the next game leaving its title plays the day's run, from the day's state (the " +
     "one any ticket of the day gives), the page saying so while it is played; the list marks " +
     "it; a second Today is not the name's attempt", async () => {
  const context = await browser.createBrowserContext();
  const game = await player("eve", "?speed=10000&" + PATIENT, context);
  await game.evaluate(() => {
    window.statusSeen = [];
    new MutationObserver(() => window.statusSeen.push(document.getElementById("status").textContent))
      .observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
  });
  assert.equal(await game.$eval("#board-today", (b) => !b.hidden && b.getAttribute("aria-pressed")), "false");
  await game.click("#board-today");
  assert.equal(await game.$eval("#board-today", (b) => b.getAttribute("aria-pressed")), "true");
  await game.screenshot({ path: path.join(outDir, "board-today-armed.png") });
  // The button gave the keys back: the game leaves its title on them.
  const name = await playToGameOver(game);
  const [ticket] = await tickets(game);
  assert.equal(ticket.taken, true, JSON.stringify(ticket));
  assert.equal(ticket.day, true);
  assert.equal(ticket.attempt, true);
  const days = await apiGet("/api/days");
  const day = days.today;
  assert.ok((await game.evaluate(() => window.statusSeen)).includes(
    `Today's run, ${day}: your one attempt of the day.`));
  assert.equal(await game.$eval("#board-today", (b) => b.getAttribute("aria-pressed")), "false");
  // Marked, and the line under it says its day.
  await waitFor(game, "the day's game marked in the list", async () => {
    const [, , why, marked] = (await keptRows(game)).find((r) => r[4] === name);
    return marked && why.includes(`Played for ${day}`);
  }, 5000).catch(async (e) => {
    throw new Error(e.message + " " + (await game.$eval("#best-games", (b) => b.outerHTML)));
  });
  const demo = await keptDemo(game, name);
  assert.match(demo, new RegExp(`^ticket ${ticket.id}$`, "m"));
  // Another name's ticket of the day: the same state.
  const other = await fetch(url + "/api/tickets?day=today", { method: "POST",
                                                             headers: { "Board-Name": "fay" } });
  assert.equal(other.status, 201);
  const theirs = await other.json();
  assert.equal(theirs.day, day);
  assert.equal(theirs.random, hex(ticket.random));
  assert.match(demo, new RegExp(`^random ${theirs.random}$`, "m"));

  // Again, by the keyboard: Tab to the button, Enter; the run's next game is not eve's attempt.
  await waitFor(game, "the melt's end", async () =>
    (await screenText(game)).join("\n").includes("Press any key to continue"), 20000);
  await game.focus("#stage");
  await game.keyboard.press("KeyA");
  await game.focus('#board a[href="../"]');
  for (let i = 0; i < 10 && (await game.evaluate(() => document.activeElement.id)) !== "board-today"; i++) {
    await game.keyboard.press("Tab");
  }
  await game.keyboard.press("Enter");
  assert.equal(await game.$eval("#board-today", (b) => b.getAttribute("aria-pressed")), "true");
  await playToGameOver(game);
  const second = (await tickets(game))[1];
  assert.equal(second.taken && second.day, true, JSON.stringify(second));
  assert.equal(second.attempt, false);
  assert.equal(second.random, ticket.random);
  assert.ok((await game.evaluate(() => window.statusSeen)).includes(
    `Today's run, ${day}: not your first of the day, so it counts on the live board, not the day's.`));
  await game.screenshot({ path: path.join(outDir, "board-today.png") });
  assert.deepEqual(game.errors, []);
  await context.close();
});
