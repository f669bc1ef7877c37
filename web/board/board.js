"use strict";
// The board's page: the best runs and a player's own, read from the board's JSON API and
// asked for again every few seconds while the tab is shown, so that a run appears once a
// worker has verified it. Polling, not a stream of events: a stream would hold one of the
// front's bounded connections per open tab for as long as it is open, against the idle
// time-out that keeps slow clients from crowding out others, and several fronts behind one
// address would need to share the events; a look every few seconds costs one small query.
// A hidden tab asks for nothing and sets no timer; shown again it asks at once.
(function () {
  const $ = (id) => document.getElementById(id);
  const EVERY_MS = 4000;
  const LONGEST_MS = 30000;
  const PLAYER = "kelvotrane.board.player";
  const OUTBOX = "kelvotrane.board.outbox";
  const params = new URLSearchParams(location.search);
  let timer = 0;
  let failures = 0;
  const seen = { best: null, player: null };
  let knownBest = null;
  let pixelFont = null;

  function stored(key) {
    try {
      return JSON.parse(window.localStorage.getItem(key));
    } catch (e) {
      return null;
    }
  }
  const ownName = () => {
    const p = stored(PLAYER);
    return p && typeof p.name === "string" ? p.name : null;
  };
  // Whose runs are shown: the one the address names, else this browser's player, if any.
  const shownName = () => params.get("name") || ownName();

  // The game's letters, from the board (font.json), drawn into each .pixel heading; the
  // heading's text stays for screen readers and searches.
  async function pixelHeadings() {
    let font;
    try {
      const response = await fetch("font.json");
      if (!response.ok) return;
      font = await response.json();
    } catch (e) {
      return;
    }
    pixelFont = font;
    for (const heading of document.querySelectorAll(".pixel")) draw(heading, font);
  }
  function draw(heading, font) {
    const text = heading.dataset.text || heading.textContent.trim();
    heading.dataset.text = text;
    const canvas = document.createElement("canvas");
    canvas.width = 8 * text.length;
    canvas.height = 8;
    canvas.style.setProperty("--w", String(canvas.width));
    canvas.setAttribute("aria-hidden", "true");
    const context = canvas.getContext("2d");
    context.fillStyle = heading.dataset.color || "#ffffff";
    [...text].forEach((c, i) => {
      const rows = font.glyphs[c] || font.glyphs["?"];
      rows.forEach((bits, y) => {
        for (let x = 0; x < 8; x++) if (bits & (0x80 >> x)) context.fillRect(8 * i + x, y, 1, 1);
      });
    });
    const label = document.createElement("span");
    label.className = "sr";
    label.textContent = text;
    heading.replaceChildren(canvas, label);
  }

  function date(iso) {
    const d = new Date(iso);
    if (Number.isNaN(d.getTime())) return iso || "";
    const p = (n) => String(n).padStart(2, "0");
    return d.getFullYear() + "-" + p(d.getMonth() + 1) + "-" + p(d.getDate()) + " " +
      p(d.getHours()) + ":" + p(d.getMinutes());
  }

  function cell(cls, content) {
    const td = document.createElement("td");
    td.className = cls;
    if (content instanceof Node) td.appendChild(content);
    else td.textContent = content === null || content === undefined ? "" : String(content);
    return td;
  }
  function link(text, href, key, label) {
    const a = document.createElement("a");
    a.href = href;
    a.textContent = text;
    a.dataset.key = key;
    if (label) a.setAttribute("aria-label", label);
    return a;
  }
  function demoLinks(run, who) {
    const span = document.createElement("span");
    const watch = link("Watch", "play/?watch=" + run.id, "watch-" + run.id,
                       "Watch run " + run.id + (who ? " of " + who : ""));
    const download = link("Download", "api/runs/" + run.id + "/demo", "download-" + run.id,
                          "Download the demo of run " + run.id);
    download.setAttribute("download", "kelvotrane-run-" + run.id + ".txt");
    span.append(watch, download);
    return span;
  }
  const playerHref = (name) => "?name=" + encodeURIComponent(name) + "#player";

  // Replaces a table's rows, keeping the keyboard's place: the link that had the focus is
  // found again in the new rows by what it is for.
  function replaceRows(body, rows) {
    const focused = document.activeElement && body.contains(document.activeElement)
      ? document.activeElement.dataset.key : null;
    body.replaceChildren(...rows);
    if (focused) {
      const again = body.querySelector(`[data-key="${CSS.escape(focused)}"]`);
      if (again) again.focus();
    }
  }

  function renderBest(runs) {
    const fresh = knownBest ? runs.filter((r) => !knownBest.has(r.id)) : [];
    knownBest = new Set(runs.map((r) => r.id));
    replaceRows($("best-runs"), runs.map((run) => {
      const row = document.createElement("tr");
      row.dataset.id = run.id;
      if (fresh.includes(run)) row.className = "new";
      row.append(cell("rank", run.rank),
                 cell("name", link(run.name, playerHref(run.name), "name-" + run.id,
                                   "Runs of " + run.name)),
                 cell("score", run.score), cell("level", run.level), cell("date", date(run.date)),
                 cell("actions", demoLinks(run, run.name)));
      return row;
    }));
    $("best-none").hidden = runs.length > 0;
    $("best-table").hidden = runs.length === 0;
  }

  function statusCell(status, reason) {
    const span = document.createElement("span");
    span.className = "status-" + status;
    span.textContent = status;
    const wrap = document.createElement("span");
    wrap.append(span);
    if (reason) {
      const why = document.createElement("span");
      why.className = "reason";
      why.textContent = reason;
      wrap.append(why);
    }
    return wrap;
  }

  function renderPlayer(name, runs) {
    const own = name === ownName();
    $("player").hidden = false;
    const title = $("player-title");
    delete title.dataset.text;
    title.textContent = own ? "YOUR RUNS: " + name : "RUNS OF " + name;
    if (pixelFont) draw(title, pixelFont);
    // This browser's games that the game's page has not sent yet.
    const waiting = own ? (stored(OUTBOX) || []).filter((g) => g && g.score !== undefined) : [];
    const rows = waiting.map((g) => {
      const row = document.createElement("tr");
      row.append(cell("rank", ""), cell("date", g.date || ""), cell("score", g.score),
                 cell("level", g.level), cell("status", statusCell("unsent",
                   "kept in this browser; the game's page sends it when the board answers")),
                 cell("actions", ""));
      return row;
    });
    for (const run of runs) {
      const row = document.createElement("tr");
      row.dataset.id = run.id;
      row.append(cell("rank", run.id), cell("date", date(run.submitted)), cell("score", run.score),
                 cell("level", run.level), cell("status", statusCell(run.status, run.reason)),
                 cell("actions", demoLinks(run, null)));
      rows.push(row);
    }
    replaceRows($("player-runs"), rows);
    $("player-none").hidden = rows.length > 0;
    $("player-table").hidden = rows.length === 0;
  }

  function say(text) {
    $("problem").textContent = text;
    $("problem").hidden = !text;
  }

  async function ask(path) {
    const response = await fetch(path, { cache: "no-store" });
    const text = await response.text();
    let body = null;
    try {
      body = JSON.parse(text);
    } catch (e) {
      body = null;
    }
    if (!response.ok) {
      const error = new Error(body && body.error ? body.error : "the board answered " + response.status);
      error.status = response.status;
      throw error;
    }
    return { text, body };
  }

  let polls = 0;
  async function refresh() {
    timer = 0;
    polls++;
    try {
      const best = await ask("api/board?all=1&limit=50");
      if (best.text !== seen.best) {
        seen.best = best.text;
        renderBest(best.body.runs);
      }
      const name = shownName();
      if (name) {
        const mine = await ask("api/runs?name=" + encodeURIComponent(name) + "&limit=50");
        const outbox = name === ownName() ? window.localStorage.getItem(OUTBOX) : "";
        const key = mine.text + "\n" + outbox;
        if (key !== seen.player) {
          seen.player = key;
          renderPlayer(name, mine.body.runs);
        }
      }
      failures = 0;
      say("");
    } catch (e) {
      failures++;
      say(e.status === 400 ? e.message : "The board cannot be reached (" + e.message +
          "); the page tries again by itself.");
    }
    schedule();
  }

  function schedule() {
    clearTimeout(timer);
    timer = 0;
    if (document.hidden) return;
    const wait = Math.min(LONGEST_MS, EVERY_MS * 2 ** Math.min(failures, 3));
    timer = setTimeout(refresh, wait);
  }

  document.addEventListener("visibilitychange", () => {
    if (document.hidden) {
      clearTimeout(timer);
      timer = 0;
    } else if (!timer) {
      refresh();
    }
  });
  // Another tab of this site (the game's page) changed the player or the outbox.
  window.addEventListener("storage", () => {
    seen.player = null;
    if (!document.hidden) refresh();
  });

  // For a look from the console or a test: how often the page has asked.
  window.kelvotraneBoard = { polls: () => polls };
  pixelHeadings();
  refresh();
})();
