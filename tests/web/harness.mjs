// What the page's test and benchmark share: a static server on 127.0.0.1 for the built page,
// and Debian's chromium, headless, started by puppeteer-core (which downloads no browser).
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".png": "image/png",
  ".webmanifest": "application/manifest+json",
};

// The first of these on PATH, or null.
export function findChromium() {
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    for (const dir of (process.env.PATH || "").split(":")) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// Serves `siteDir`; under /damaged/ the same page whose packed ALIEN1.SET has lost its first
// byte (the package's index, in kelvotrane.js, gives where the file starts), under /no-game/
// the page without the game's WebAssembly. `extra` maps a
// path to a page of its own (the benchmark's reference page). The server keeps the path of
// every request in `server.requests`, and serves from `server.site`, which may be changed to
// serve another build.
export function serveSite(siteDir, extra = {}) {
  let server;
  const damagedData = () => {
    const siteDir = server.site;
    const script = fs.readFileSync(path.join(siteDir, "kelvotrane.js"), "utf8");
    const entry = /"filename":\s*"\/data\/ALIEN1\.SET",\s*"start":\s*(\d+)/.exec(script);
    if (!entry) throw new Error("no ALIEN1.SET in the page's package index");
    const data = fs.readFileSync(path.join(siteDir, "kelvotrane.data"));
    data[Number(entry[1])] = 0;
    return data;
  };
  server = http.createServer((request, response) => {
    const siteDir = server.site;
    let name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    server.requests.push(name);
    if (Object.hasOwn(extra, name)) {
      response.writeHead(200, { "Content-Type": types[path.extname(name)] || "text/plain",
                                "Cache-Control": "no-store" });
      response.end(extra[name]);
      return;
    }
    let damaged = false;
    if (name.startsWith("/damaged/")) {
      damaged = true;
      name = name.slice("/damaged".length);
    }
    let noGame = false;
    if (name.startsWith("/no-game/")) {
      noGame = true;
      name = name.slice("/no-game".length);
    }
    if (name === "/") name = "/index.html";
    const file = path.join(siteDir, path.normalize(name));
    if (!file.startsWith(siteDir) || !fs.existsSync(file) || (noGame && name.endsWith(".wasm"))) {
      response.writeHead(404);
      response.end();
      return;
    }
    const body = damaged && name === "/kelvotrane.data" ? damagedData() : fs.readFileSync(file);
    response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream",
                              "Cache-Control": "no-store" });
    response.end(body);
  });
  server.site = path.resolve(siteDir);
  server.requests = [];
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      server.url = `http://127.0.0.1:${server.address().port}`;
      resolve(server);
    });
  });
}

// `extraArgs` go to chromium as they are.
export async function startBrowser(extraArgs = []) {
  const puppeteer = require("puppeteer-core");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "kv-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`,
  ];
  // Chromium refuses its sandbox to root.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    ignoreDefaultArgs: true,
    args: [...args, ...extraArgs, "about:blank"],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}
