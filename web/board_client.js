"use strict";
// The page served by a board (kelvotrane-board serve: the page in the folder play/, the
// board's API in api/ beside it, of the same origin): a name asked for once and kept with its token in the
// browser's storage; every game kept among the ten best put in an outbox there and sent to
// the board, again after a failure and across reloads, until the board answers for good; the
// board's word on each game shown in the list of the best. Served from anywhere else (a file,
// another server) there is no board and the page plays as before.
(function () {
  const $ = (id) => document.getElementById(id);
  const PLAYER = "kelvotrane.board.player";
  const OUTBOX = "kelvotrane.board.outbox";
  const STATUS = "kelvotrane.board.status";
  const KNOWN = "kelvotrane.board.known";
  const FIRST_RETRY_MS = 2000;
  const LONGEST_RETRY_MS = 20000;
  const LOOK_MS = 3000;
  const FINAL = new Set(["verified", "rejected", "failed", "refused", "other"]);
  const api = (path) => new URL("../api/" + path, location.href).href;
  let known = false;
  let sending = false;
  let retryMs = FIRST_RETRY_MS;
  let retryTimer = 0;
  let lookTimer = 0;
  const sent = [];  // what this page sent, for a look from the console or a test

  function storage() {
    try {
      return window.localStorage;
    } catch (e) {
      return null;
    }
  }
  function read(key, fallback) {
    const store = storage();
    try {
      const value = store ? JSON.parse(store.getItem(key)) : null;
      return value === null ? fallback : value;
    } catch (e) {
      return fallback;
    }
  }
  function write(key, value) {
    const store = storage();
    if (!store) return false;
    try {
      store.setItem(key, JSON.stringify(value));
      return true;
    } catch (e) {
      note("The browser's storage refused the board's outbox (" + e.message + ").");
      return false;
    }
  }

  const player = () => {
    const p = read(PLAYER, null);
    return p && typeof p.name === "string" && p.name ? p : null;
  };
  const outbox = () => {
    const box = read(OUTBOX, []);
    return Array.isArray(box) ? box.filter((g) => g && typeof g.key === "string" &&
                                                  typeof g.demo === "string") : [];
  };
  const statuses = () => {
    const s = read(STATUS, {});
    return s && typeof s === "object" ? s : {};
  };
  function setStatus(key, status) {
    const all = statuses();
    all[key] = status;
    write(STATUS, all);
    rerender();
  }
  function rerender() {
    if (window.kelvotrane.best) window.kelvotrane.best.render();
  }
  function note(text) {
    $("board-note").textContent = text;
  }

  function showPlayer() {
    const p = player();
    $("board-ask").hidden = Boolean(p);
    $("board-player").hidden = !p;
    if (p) $("board-player").textContent = "On the board as " + p.name + ".";
  }

  // The board's word on a game of the list, by its name there.
  function statusOf(key) {
    if (outbox().some((g) => g.key === key)) return { status: "unsent" };
    return statuses()[key] || null;
  }

  function retryLater(seconds) {
    clearTimeout(retryTimer);
    const wait = seconds ? Math.max(seconds * 1000, retryMs) : retryMs;
    retryMs = Math.min(LONGEST_RETRY_MS, retryMs * 2);
    retryTimer = setTimeout(flush, wait);
  }

  function drop(key) {
    write(OUTBOX, outbox().filter((g) => g.key !== key));
  }

  // Sends the outbox, oldest first, one game at a time (a new name's first game brings the
  // token the others need). A game the board has is never sent twice over: the board knows a
  // demo it has and answers with the same run.
  async function flush() {
    clearTimeout(retryTimer);
    retryTimer = 0;
    if (sending || !known) return;
    const who = player();
    if (!who) return;
    sending = true;
    try {
      for (;;) {
        const game = outbox()[0];
        if (!game) {
          retryMs = FIRST_RETRY_MS;
          break;
        }
        const p = player();
        const headers = { "Board-Name": p.name, "Content-Type": "text/plain" };
        if (p.token) headers.Authorization = "Bearer " + p.token;
        if (Number.isInteger(game.score)) headers["Board-Claim"] = String(game.score);
        let response;
        let body = {};
        try {
          response = await fetch(api("runs"), { method: "POST", headers, body: game.demo });
          body = await response.json().catch(() => ({}));
        } catch (e) {
          note("The board cannot be reached; the page keeps the game and sends it later.");
          retryLater();
          break;
        }
        const s = response.status;
        if (s === 200 || s === 202) {
          if (body.token) write(PLAYER, { name: p.name, token: body.token });
          drop(game.key);
          setStatus(game.key, { id: body.id, status: body.status });
          sent.push({ key: game.key, id: body.id, status: s });
          note("");
          continue;
        }
        if (s === 409 && body.id) {  // the same demo, sent under another name
          drop(game.key);
          setStatus(game.key, { id: body.id, status: "other", reason: body.error });
          continue;
        }
        if (s === 409 || s === 401) {  // the name is someone else's, or the token is not its
          write(PLAYER, null);
          storage().removeItem(PLAYER);
          showPlayer();
          // 401 too: this browser's token is not the one the name was claimed with.
          note("The name " + p.name + " is taken on this board. Choose another name; the " +
               "games wait for it.");
          break;
        }
        if (s === 429 || s >= 500) {
          note("The board is busy or its store is away (" + (body.error || s) + "); the page " +
               "sends the game again shortly.");
          retryLater(Number(response.headers.get("Retry-After")) || 0);
          break;
        }
        // Anything else is the board's last word on this game.
        drop(game.key);
        setStatus(game.key, { status: "refused", reason: body.error || "the board answered " + s });
      }
    } finally {
      sending = false;
      rerender();
      look();
    }
  }

  // Asks the board how the runs it is replaying are doing, while the page is shown.
  async function look() {
    clearTimeout(lookTimer);
    lookTimer = 0;
    if (document.hidden || !known) return;
    const open = Object.entries(statuses()).filter(([, s]) => s.id && !FINAL.has(s.status));
    if (open.length === 0) return;
    for (const [key, s] of open) {
      try {
        const response = await fetch(api("runs/" + s.id), { cache: "no-store" });
        if (!response.ok) continue;
        const run = await response.json();
        if (run.status !== s.status || run.reason !== s.reason) {
          setStatus(key, { id: run.id, status: run.status, reason: run.reason, score: run.score });
        }
      } catch (e) {
        break;
      }
    }
    lookTimer = setTimeout(look, LOOK_MS);
  }

  function kept(event) {
    if (!known) return;
    const { game, demo } = event.detail;
    const box = outbox();
    if (box.some((g) => g.key === game.name)) return;
    box.push({ key: game.name, demo, score: game.score, level: game.level, date: game.date });
    if (!write(OUTBOX, box)) return;
    rerender();
    flush();
  }

  // The token is made here and sent with the name's first run, so that a first run whose
  // answer was lost, sent again, still finds the name this browser's.
  function newToken() {
    const bytes = crypto.getRandomValues(new Uint8Array(32));
    return btoa(String.fromCharCode(...bytes)).replace(/\+/g, "-").replace(/\//g, "_")
      .replace(/=+$/, "");
  }

  function askName(event) {
    event.preventDefault();
    const name = $("board-name").value;
    // The board says what is wrong with a name; this is only what is plain.
    if (name.length < 1 || name.length > 12 || !/^[\x20-\x7e]+$/.test(name) || name.trim() !== name) {
      note("A name is 1 to 12 letters, digits or signs, with no space at either end.");
      return;
    }
    write(PLAYER, { name, token: newToken() });
    note("");
    showPlayer();
    $("board-name").blur();
    flush();
  }

  function becomeKnown() {
    known = true;
    document.body.classList.add("with-board");
    $("board").hidden = false;
    showPlayer();
    rerender();
    flush();
  }

  // Is the page served by a board? Its API answers beside the page. When it cannot be
  // reached, a page that was served by one before keeps its outbox for when it is back.
  async function discover() {
    // A board serves the page in its folder play/; a page anywhere else asks for nothing.
    if (!/^https?:$/.test(location.protocol) || !/\/play\/(index\.html)?$/.test(location.pathname)) {
      return;
    }
    try {
      const response = await fetch(api("board?limit=1"), { cache: "no-store" });
      const body = response.ok ? await response.json().catch(() => null) : null;
      if (body && Array.isArray(body.runs)) {
        write(KNOWN, true);
        becomeKnown();
        return;
      }
      if (response.status === 503 && read(KNOWN, false)) {
        becomeKnown();
        return;
      }
      if (storage()) storage().removeItem(KNOWN);
    } catch (e) {
      if (read(KNOWN, false)) becomeKnown();
    }
  }

  window.addEventListener("kelvotrane-kept", kept);
  $("board-ask").addEventListener("submit", askName);
  window.addEventListener("online", () => known && flush());
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) {
      clearTimeout(lookTimer);
      lookTimer = 0;
    } else if (known) {
      flush();
    }
  });
  window.addEventListener("storage", (event) => {
    if (event.key === PLAYER) showPlayer();
    if (event.key === STATUS || event.key === OUTBOX) rerender();
  });
  window.kelvotrane.board = { known: () => known, statusOf, outbox, sent, flush };
  discover();
})();
