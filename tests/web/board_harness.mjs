// What the board's browser tests share: a free port, the real kelvotrane-board started on it
// with its private cluster in a folder of the test's, and a look that waits for the page.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
}

// `kelvotrane-board serve` on `port` with two workers, its store in `home` (XDG_DATA_HOME),
// which finds the built page beside its build by itself; resolves once it serves. The child's
// standard error gathers in child.log; child.exited resolves when it ends.
export async function startBoard(boardBinary, port, dataDir, home) {
  const child = spawn(boardBinary, ["serve", "--listen", `127.0.0.1:${port}`, "--data", dataDir,
                                    "--workers", "2"],
                      { env: { ...process.env, XDG_DATA_HOME: home }, stdio: ["ignore", "ignore", "pipe"] });
  child.log = "";
  child.stderr.on("data", (d) => {
    child.log += d;
  });
  child.exited = new Promise((resolve) => child.on("exit", resolve));
  const end = Date.now() + 60000;
  while (!/serving on/.test(child.log)) {
    if (child.exitCode !== null || Date.now() > end) {
      throw new Error("kelvotrane-board serve did not start: " + child.log);
    }
    await sleep(100);
  }
  return child;
}

// A look that meets the page in the middle of loading (the service worker's first start, a
// navigation) looks again.
const reloading = (e) => /Execution context was destroyed|Cannot find context|detached Frame/.test(String(e));

// Waits for `check` to give a value, up to `limitMs`; the page's errors say why it did not.
export async function waitFor(page, what, check, limitMs) {
  const end = Date.now() + limitMs;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (e) {
      if (!reloading(e) || Date.now() > end) throw e;
    }
    if (value) return value;
    if (Date.now() > end) {
      assert.fail(`${what}: not within ${limitMs} ms; page errors: ${page.errors.join("; ")}`);
    }
    await sleep(100);
  }
}
