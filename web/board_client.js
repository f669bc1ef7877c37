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
  // Tickets: the game asks for one as each game leaves its title, waits for it a moment, then
  // takes it or lets it go (an open run). After the Today button the next one is the day's.
  let today = false;
  let asked = null;  // the ticket asked for, until the game takes it or lets it go
  const taken = new Map();  // the id of each ticket a game started from -> {day, attempt}
  const tickets = [];  // every ticket asked for and what became of it, for a look or a test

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

  // What the board asks of every request made as the player: the name, and its token once the
  // page has one.
  function playerHeaders(p) {
    const headers = { "Board-Name": p.name, "Content-Type": "text/plain" };
    if (p.token) headers.Authorization = "Bearer " + p.token;
    return headers;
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
    $("board-today").hidden = !p;
    if (!p && today) setToday(false);
    if (p) $("board-player").textContent = "On the board as " + p.name + ".";
  }

  // The board's word on a game of the list, by its name there.
  function statusOf(key) {
    const waiting = outbox().find((g) => g.key === key);
    if (waiting) return { status: "unsent", day: waiting.day, attempt: waiting.attempt };
    return statuses()[key] || null;
  }

  // What the list of the best shows of a game: a word, a mark for a day's game, and the
  // sentences that say why it is not live, what the board found wrong with it, its day.
  function describe(key) {
    const s = statusOf(key);
    if (!s) return null;
    const verified = s.status === "verified";
    const live = verified && s.live === true;
    const why = [];
    if (verified && s.live === false && s.liveReason) why.push("Not live: " + s.liveReason + ".");
    if (!verified && s.reason) why.push(s.reason.charAt(0).toUpperCase() + s.reason.slice(1) + ".");
    if (typeof s.day === "string" && s.day) {
      if (verified && s.ofTheDay === true) {
        why.push("The day's run of " + s.day + ".");
      } else if (verified && s.ofTheDay === false) {
        why.push("Played for " + s.day + ", not on its board: " +
                 (s.dayReason || "it does not count there") + ".");
      } else {
        why.push("Played for " + s.day +
                 (s.attempt ? ", your one attempt of the day." : ", not your first of the day."));
      }
    }
    return { word: live ? "live" : s.status, status: s.status, live, day: s.day || null, why };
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
        const headers = playerHeaders(p);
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
          setStatus(game.key, { id: body.id, status: body.status, day: game.day, attempt: game.attempt });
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
    // A run verified at once (a demo the board had) has yet to say whether it is live.
    const open = Object.entries(statuses()).filter(([, s]) => s.id &&
      (!FINAL.has(s.status) || (s.status === "verified" && s.live === undefined)));
    if (open.length === 0) return;
    for (const [key, s] of open) {
      try {
        const response = await fetch(api("runs/" + s.id), { cache: "no-store" });
        if (!response.ok) continue;
        const run = await response.json();
        const now = { id: run.id, status: run.status, reason: run.reason, score: run.score,
                      day: s.day, attempt: s.attempt };
        if (run.status === "verified") {
          now.live = run.live === true;
          now.liveReason = typeof run.liveReason === "string" ? run.liveReason : "";
          // A board that keeps days says the run's own.
          if ("day" in run) now.day = typeof run.day === "string" ? run.day : undefined;
          if (typeof run.ofTheDay === "boolean") now.ofTheDay = run.ofTheDay;
          if (typeof run.dayReason === "string") now.dayReason = run.dayReason;
        }
        if (JSON.stringify(now) !== JSON.stringify(s)) setStatus(key, now);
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
    const entry = { key: game.name, demo, score: game.score, level: game.level, date: game.date };
    // A game that started from a day's ticket is that day's.
    const ticket = /^ticket (\d+)$/m.exec(demo);
    const from = ticket ? taken.get(Number(ticket[1])) : null;
    if (from && from.day) Object.assign(entry, { day: from.day, attempt: from.attempt });
    box.push(entry);
    if (!write(OUTBOX, box)) return;
    rerender();
    flush();
  }

  function setToday(on) {
    today = on;
    $("board-today").setAttribute("aria-pressed", String(on));
    note(on ? "The next game to leave its title plays today's run: the day's start, the same " +
              "for everyone." : "");
  }

  // A ticket's answer as the game takes it: its id and random state, or null.
  function ticketOf(body, day) {
    if (!body || !Number.isSafeInteger(body.id) || body.id < 1 || typeof body.random !== "string" ||
        !/^[0-9a-fA-F]{1,8}$/.test(body.random)) {
      return null;
    }
    const random = parseInt(body.random, 16) >>> 0;
    if (random === 0) return null;
    const answer = { id: body.id, random, day: null, attempt: false };
    if (day) {
      if (typeof body.day !== "string" || !/^\d{4}-\d\d-\d\d$/.test(body.day)) return null;
      answer.day = body.day;
      answer.attempt = body.attempt === true;
    }
    return answer;
  }

  // The game leaves its title: a ticket is asked for when the page plays for a board under a
  // name (1), else none (0). Its answer wakes the waiting game.
  function askTicket() {
    const p = player();
    if (!known || !p) return 0;
    const request = { day: today, answer: null, done: false, asked: performance.now(),
                      controller: new AbortController() };
    if (today) setToday(false);
    asked = request;
    const headers = playerHeaders(p);
    fetch(api("tickets" + (request.day ? "?day=today" : "")), {
      method: "POST", headers, body: "", cache: "no-store", signal: request.controller.signal,
    }).then(async (response) => {
      const body = await response.json().catch(() => null);
      request.answer = response.status === 201 ? ticketOf(body, request.day) : null;
      if (!request.answer) request.problem = (body && body.error) || "the board answered " + response.status;
    }, () => {
      request.problem = "the board did not answer";
    }).finally(() => {
      request.done = true;
      if (asked === request) Module.kvPage.wake();
    });
    return 1;
  }

  // The game takes the answer, or, with none yet, lets the ticket go and plays an open run.
  function takeTicket() {
    const request = asked;
    asked = null;
    if (!request) return null;
    const t = request.answer;
    tickets.push({ day: request.day, id: t ? t.id : null, random: t ? t.random : null,
                   attempt: t ? t.attempt : null, taken: Boolean(t),
                   problem: t ? null : request.problem || "no answer in time",
                   waitedMs: performance.now() - request.asked });
    if (!t) {
      request.controller.abort();
      if (request.day) {
        Module.kvPage.setPlaying("Today's run could not be had (" + (request.problem ||
          "the board did not answer in time") + "): this game is an open run.");
      }
      return null;
    }
    taken.set(t.id, { day: t.day, attempt: t.attempt });
    if (t.day) {
      Module.kvPage.setPlaying("Today's run, " + t.day + (t.attempt
        ? ": your one attempt of the day."
        : ": not your first of the day, so it counts on the live board, not the day's."));
    }
    return t;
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
  $("board-today").addEventListener("click", (event) => {
    event.currentTarget.blur();
    setToday(!today);
  });
  Module.kvPage.ticket = { ask: askTicket, answered: () => Boolean(asked && asked.done), take: takeTicket };
  window.kelvotrane.board = { known: () => known, statusOf, describe, outbox, sent, flush, tickets };
  discover();
})();
