// The page once visited, in Debian's headless chromium: offline it loads and plays from what
// its service worker keeps, with no request reaching the server; a new build served is what
// the next load uses, all of it; a damaged kept file is dropped and the page loads afresh;
// without service workers the page plays as it is.
// Usage: node offline_test.mjs SITE_DIR OUT_DIR
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser, serveSite } from "./harness.mjs";

const [siteDir, outDir] = process.argv.slice(2);
const stamp = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../web/stamp.sh");
fs.mkdirSync(outDir, { recursive: true });

let browser;
let server;
let page;

// The browser's network: every request goes through this proxy, which passes it on to the
// server, or while `offline` refuses it, so that nothing reaches the server (not even what the
// browser asks for by itself, such as a look for a new service worker).
const network = { offline: false, refused: [] };
const proxy = http.createServer((request, response) => {
  if (network.offline) {
    network.refused.push(request.url);
    request.socket.destroy();
    return;
  }
  const onward = http.request(request.url, { method: request.method, headers: request.headers },
                              (answer) => {
    response.writeHead(answer.statusCode, answer.headers);
    answer.pipe(response);
  });
  onward.on("error", () => request.socket.destroy());
  request.pipe(onward);
});

before(async () => {
  server = await serveSite(siteDir);
  await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
  browser = await startBrowser([`--proxy-server=http://127.0.0.1:${proxy.address().port}`,
                                "--proxy-bypass-list=<-loopback>"]);
  page = await browser.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.setViewport({ width: 1280, height: 800 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  proxy.close();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, check, limitMs) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check().catch(() => null);
    if (value) return value;
    if (Date.now() > end) {
      assert.fail(`${what}: not within ${limitMs} ms; page errors: ${page.errors.join("; ")}`);
    }
    await sleep(100);
  }
}

const text = () => page.evaluate(() => window.kelvotrane.screenText().text);
const title = () => waitFor("the title", async () => (await text())[0].includes("KELVOTRANE"),
                            20000);
const buildOfPage = () => page.evaluate(() => window.kelvotrane.build);
const kept = () => page.evaluate(() => caches.keys());
// The build the service worker keeps, once it is the only one kept and controls the page.
const keeping = (build) => waitFor(`the worker keeping ${build}`, async () => {
  const names = await kept();
  const controlled = await page.evaluate(() => navigator.serviceWorker.controller !== null);
  return controlled && names.length === 1 && names[0] === `kelvotrane / ${build}`;
}, 20000);

// The browser's network off, or on again; the page is told, as a browser tells it.
async function setOffline(offline) {
  network.offline = offline;
  await page.setOfflineMode(offline);
}

// The files the page has loaded from its own site, without the origin.
const loaded = () => page.evaluate(() => performance.getEntriesByType("resource")
  .map((e) => new URL(e.name)).filter((u) => u.origin === location.origin)
  .map((u) => u.pathname.slice(1) + u.search));

async function play() {
  await page.keyboard.press("Space");
  await sleep(2500);  // read once the title's first pass is over
  await page.keyboard.press("KeyA");
  await waitFor("the play screen", async () => {
    const t = await text();
    return t[0].startsWith("SCORE") && t[0].includes("LEVEL  1") &&
           !t.join("\n").includes("PRESS ANY KEY");
  }, 10000);
}

let firstBuild;

test("loaded once, the page loads and plays offline with no request reaching the server",
     async () => {
  await page.goto(`${server.url}/index.html`);
  await title();
  firstBuild = await buildOfPage();
  assert.match(firstBuild, /^[0-9a-f]{16}$/);
  await keeping(firstBuild);
  // Installable: its manifest names the game, its icons and how it opens.
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="manifest"]');
    return (await fetch(link.href)).json();
  });
  assert.equal(manifest.name, "KELVOTRANE");
  assert.equal(manifest.display, "standalone");
  assert.deepEqual(manifest.icons.map((i) => i.sizes), ["192x192", "512x512"]);
  const session = await page.createCDPSession();
  const { installabilityErrors } = await session.send("Page.getInstallabilityErrors");
  assert.deepEqual(installabilityErrors, []);
  const { errors } = await session.send("Page.getAppManifest");
  assert.deepEqual(errors, []);
  await session.detach();

  await setOffline(true);
  const seen = server.requests.length;
  await page.reload();
  await title();
  await play();
  assert.deepEqual(server.requests.slice(seen), []);
  assert.equal(await buildOfPage(), firstBuild);
  assert.equal(await page.evaluate(() => navigator.onLine), false);
  assert.match(await page.$eval("#offline", (p) => p.textContent), /^Kept for playing offline/);
  await page.screenshot({ path: path.join(outDir, "offline-play.png") });
  await setOffline(false);
});

test("a new build served: the next load uses it and only it, and it alone is kept", async () => {
  // The same page with one file changed, stamped as the build system stamps it.
  const next = fs.mkdtempSync(path.join(outDir, "next-build-"));
  fs.cpSync(siteDir, next, { recursive: true });
  fs.appendFileSync(path.join(next, "page.css"), "/* another build */\n");
  execFileSync("sh", [stamp, next]);
  const nextBuild = /name="kelvotrane-build" content="([0-9a-f]+)"/
    .exec(fs.readFileSync(path.join(next, "index.html"), "utf8"))[1];
  assert.notEqual(nextBuild, firstBuild);

  server.site = next;
  const seen = server.requests.length;
  await page.reload();
  await title();
  assert.equal(await buildOfPage(), nextBuild);
  const files = await loaded();
  assert.ok(files.some((f) => f.startsWith("kelvotrane.wasm")), files.join(" "));
  for (const f of files) {
    if (f !== "sw.js" && f !== "index.html") assert.ok(f.endsWith(`?v=${nextBuild}`), f);
  }
  for (const r of server.requests.slice(seen)) assert.ok(!r.includes(firstBuild), r);
  await keeping(nextBuild);

  // Offline again, the new build is what loads.
  await setOffline(true);
  await page.reload();
  await title();
  assert.equal(await buildOfPage(), nextBuild);
  await setOffline(false);
  server.site = siteDir;
  await page.reload();
  await title();
  await keeping(firstBuild);
  fs.rmSync(next, { recursive: true });
});

test("a damaged kept file is dropped with all that is kept, and the page loads afresh",
     async () => {
  await page.evaluate(async (build) => {
    const cache = await caches.open(`kelvotrane / ${build}`);
    await cache.put(new URL(`kelvotrane.wasm?v=${build}`, location.href).href,
                    new Response("not the program"));
  }, firstBuild);
  const seen = server.requests.length;
  await page.reload();
  // The worker notices, drops what it kept and itself, the page loads afresh from the
  // network and plays; the worker it registers again keeps the build whole.
  await waitFor("the program from the server",
                async () => server.requests.slice(seen).includes("/kelvotrane.wasm"), 20000);
  await title();
  await keeping(firstBuild);
  const wasm = await page.evaluate(async (build) => {
    const cache = await caches.open(`kelvotrane / ${build}`);
    const response = await cache.match(new URL(`kelvotrane.wasm?v=${build}`, location.href).href);
    return (await response.arrayBuffer()).byteLength;
  }, firstBuild);
  assert.equal(wasm, fs.statSync(path.join(siteDir, "kelvotrane.wasm")).size);
});

test("without service workers the page plays as it is, online", async () => {
  const context = await browser.createBrowserContext();
  const bare = await context.newPage();
  const errors = [];
  bare.on("pageerror", (e) => errors.push(String(e)));
  await bare.evaluateOnNewDocument(() => {
    Object.defineProperty(Navigator.prototype, "serviceWorker", { get: () => undefined });
  });
  await bare.setViewport({ width: 1280, height: 800 });
  await bare.goto(`${server.url}/index.html`);
  await waitFor("the title without a worker", async () => (await bare.evaluate(
    () => window.kelvotrane.screenText().text))[0].includes("KELVOTRANE"), 20000);
  assert.deepEqual(await bare.evaluate(() => caches.keys()), []);
  assert.equal(await bare.$eval("#offline", (p) => p.textContent), "");
  assert.deepEqual(errors, []);
  await context.close();
});
