"use strict";
// The board's page: the best runs and a player's own, read from the board's JSON API and
// asked for again every few seconds while the tab is shown, so that a run appears once a
// worker has verified it. Polling, not a stream of events: a stream would hold one of the
// front's bounded connections per open tab for as long as it is open, against the idle
// time-out that keeps slow clients from crowding out others, and several fronts behind one
// address would need to share the events; a look every few seconds costs one small query.
// A hidden tab asks for nothing and sets no timer; shown again it asks at once.
// Which board is shown is kept in the address's fragment (#all, #today, #days, #day=DATE; the
// live board without one), so that a link or a reload opens it and Back goes to the one before.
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

  // The board the address names: #all, #today, #days, #day=YYYY-MM-DD; anything else (none,
  // #live, #player) the live one.
  function viewOf(hash) {
    const h = hash.replace(/^#/, "");
    if (h === "all" || h === "today" || h === "days") return { kind: h, key: h };
    const m = /^day=(.+)$/.exec(h);
    if (m) {
      let day = m[1];
      try {
        day = decodeURIComponent(day);
      } catch (e) {
        // shown as it came; the board says what is wrong with it
      }
      return { kind: "day", day, key: "day=" + day };
    }
    return { kind: "live", key: "live" };
  }
  let view = viewOf(location.hash);
  let today = null;  // the board's day, once it has said it
  const dayHref = (day) => "#day=" + encodeURIComponent(day);
  const dayPattern = /^\d{4}-\d{2}-\d{2}$/;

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
  // A player's runs open under the board that is shown.
  const playerHref = (name) => "?name=" + encodeURIComponent(name) + location.hash;

  // How a run was played: live, or not live and why (the board's reason, whole, in a line
  // under it and in its title); and, off the day's own board, the day it counts for.
  function liveMark(run) {
    const wrap = document.createElement("span");
    wrap.className = "played";
    const mark = document.createElement("span");
    if (run.live) {
      mark.className = "live";
      mark.textContent = "live";
      wrap.title = "Played live: at the game's own pace, from the board's ticket, sent at once";
      wrap.append(mark);
    } else {
      mark.className = "not-live";
      mark.textContent = "not live";
      wrap.append(mark);
      if (run.liveReason) {
        wrap.title = "Not live: " + run.liveReason;
        const why = document.createElement("span");
        why.className = "reason";
        why.textContent = run.liveReason;
        wrap.append(why);
      }
    }
    if (run.ofTheDay && typeof run.day === "string" && view.kind !== "day" &&
        view.kind !== "today") {
      const day = link("run of " + run.day, dayHref(run.day), "day-of-" + run.id,
                       "The board of " + run.day);
      day.className = "of-day";
      wrap.append(day);
    }
    return wrap;
  }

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

  function setTitle(heading, text) {
    if (heading.dataset.text === text) return;
    delete heading.dataset.text;
    heading.textContent = text;
    if (pixelFont) draw(heading, pixelFont);
  }

  // The heading, the line under it and the words for an empty board, of each board.
  function words(day) {
    switch (view.kind) {
      case "all":
        return ["ALL VERIFIED RUNS", "Every run the board has replayed to its score, live or " +
                "not, a name's best once; each says how it was played.",
                "No run is verified yet. Play, and every game you keep among your ten best " +
                "comes here once the board has replayed it."];
      case "today":
      case "day": {
        const isToday = view.kind === "today" || (today !== null && day === today);
        return [(isToday ? "TODAY " : "BOARD OF ") + day,
                "The day's run: one start for every player. A name's first ticket of the " +
                "day, played live, counts here; its other runs count on the other boards.",
                isToday ? "No runs on the board of " + day + " yet. Play Today's run in the " +
                  "game's page, or kelvotrane --daily." : "No runs on the board of " + day + "."];
      }
      case "days":
        return ["EARLIER DAYS", "Each day's board, newest first: choose a day to see its runs.",
                "No day has been played yet: a day's board begins with the first ticket asked " +
                "for its run."];
      default:
        return ["LIVE RUNS", "Runs played live: at the game's own pace, from a ticket of the " +
                "board, sent as the game ended. A name's best once.",
                "No live runs yet. Play with the board, at the game's own pace, and your run " +
                "comes here once the board has replayed it."];
    }
  }

  function showWords(day) {
    const [title, about, none] = words(day);
    setTitle($("best-title"), title);
    $("best-about").textContent = about;
    $("best-none").textContent = none;
  }

  function showTabs() {
    const current = view.kind === "day" && view.day === today ? "today"
      : view.kind === "day" ? "days" : view.kind;
    for (const tab of document.querySelectorAll("#tabs a")) {
      if (tab.dataset.view === current) tab.setAttribute("aria-current", "page");
      else tab.removeAttribute("aria-current");
    }
  }

  function renderBest(runs, day) {
    const fresh = knownBest ? runs.filter((r) => !knownBest.has(r.id)) : [];
    knownBest = new Set(runs.map((r) => r.id));
    replaceRows($("best-runs"), runs.map((run) => {
      const row = document.createElement("tr");
      row.dataset.id = run.id;
      if (fresh.includes(run)) row.className = "new";
      row.append(cell("rank", run.rank),
                 cell("name", link(run.name, playerHref(run.name), "name-" + run.id,
                                   "Runs of " + run.name)),
                 cell("score", run.score), cell("level", run.level),
                 cell("mark", liveMark(run)), cell("date", date(run.date)),
                 cell("actions", demoLinks(run, run.name)));
      return row;
    }));
    showWords(day);
    $("days-table").hidden = true;
    $("best-none").hidden = runs.length > 0;
    $("best-table").hidden = runs.length === 0;
  }

  function renderDays(days) {
    replaceRows($("days"), days.map((d) => {
      const row = document.createElement("tr");
      const label = d.day === today ? d.day + " (today)" : d.day;
      row.append(cell("day", link(label, dayHref(d.day), "day-" + d.day, "The board of " + d.day)),
                 cell("count", d.runs), cell("score", d.best === null ? "none" : d.best));
      return row;
    }));
    showWords();
    $("best-table").hidden = true;
    $("day-steps").hidden = true;
    $("best-none").hidden = days.length > 0;
    $("days-table").hidden = days.length === 0;
  }

  // On a day's board: the day before and the day after it that have boards.
  function renderSteps(day, days) {
    const steps = $("day-steps");
    const list = days.map((d) => d.day);
    const at = list.indexOf(day);
    const links = [];
    if (at >= 0 && at + 1 < list.length) {
      links.push(link("\u2190 " + list[at + 1], dayHref(list[at + 1]), "earlier",
                      "The day before: " + list[at + 1]));
    }
    links.push(link("all days", "#days", "all-days", "Every day's board"));
    if (at > 0) {
      links.push(link(list[at - 1] + " \u2192", dayHref(list[at - 1]), "later",
                      "The day after: " + list[at - 1]));
    }
    replaceRows(steps, links);
    steps.hidden = false;
  }

  function statusCell(run) {
    const span = document.createElement("span");
    span.className = "status-" + run.status;
    span.textContent = run.status;
    const wrap = document.createElement("span");
    wrap.append(span);
    if (run.reason) {
      const why = document.createElement("span");
      why.className = "reason";
      why.textContent = run.reason;
      wrap.append(why);
    }
    // A verified run says how it was played, as the boards do.
    if (run.status === "verified" && typeof run.live === "boolean") wrap.append(liveMark(run));
    return wrap;
  }

  function renderPlayer(name, runs) {
    const own = name === ownName();
    $("player").hidden = false;
    setTitle($("player-title"), own ? "YOUR RUNS: " + name : "RUNS OF " + name);
    // This browser's games that the game's page has not sent yet.
    const waiting = own ? (stored(OUTBOX) || []).filter((g) => g && g.score !== undefined) : [];
    const rows = waiting.map((g) => {
      const row = document.createElement("tr");
      row.append(cell("rank", ""), cell("date", g.date || ""), cell("score", g.score),
                 cell("level", g.level), cell("status", statusCell({ status: "unsent",
                   reason: "kept in this browser; the game's page sends it when the board answers" })),
                 cell("actions", ""));
      return row;
    });
    for (const run of runs) {
      const row = document.createElement("tr");
      row.dataset.id = run.id;
      row.append(cell("rank", run.id), cell("date", date(run.submitted)), cell("score", run.score),
                 cell("level", run.level), cell("status", statusCell(run)),
                 cell("actions", demoLinks(run, null)));
      rows.push(row);
    }
    replaceRows($("player-runs"), rows);
    $("player-none").hidden = rows.length > 0;
    $("player-table").hidden = rows.length === 0;
    // Opened by a player's name: their runs are what was asked for.
    if (params.get("name") && !scrolled) {
      scrolled = true;
      $("player").scrollIntoView();
    }
  }
  let scrolled = false;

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

  // What went wrong, in one line.
  function problem(e) {
    const again = "; the page tries again by itself.";
    if (e.status === 400) return "The board cannot show that: " + e.message + ".";
    if (e.status === 503) return "The board's store is away for now" + again;
    if (e.status) return "The board failed to answer (" + e.status + ")" + again;
    return "The board cannot be reached" + again;
  }

  const boardPath = () => {
    switch (view.kind) {
      case "all": return "api/board?all=1&limit=50";
      case "today": return "api/board?day=today&limit=50";
      case "day": return "api/board?day=" + encodeURIComponent(view.day) + "&limit=50";
      default: return "api/board?limit=50";
    }
  };

  let polls = 0;
  let asking = 0;  // the latest look; an older one that comes back after it is dropped
  async function refresh() {
    clearTimeout(timer);
    timer = 0;
    polls++;
    const mine = ++asking;
    const shown = view;
    const stale = () => mine !== asking;
    try {
      const days = shown.kind === "days" || shown.kind === "day"
        ? await ask("api/days?limit=100") : null;
      if (stale()) return;
      if (days) today = days.body.today;
      if (shown.kind === "days") {
        if (days.text !== seen.best) {
          seen.best = days.text;
          renderDays(days.body.days);
        }
      } else {
        const best = await ask(boardPath());
        if (stale()) return;
        if (shown.kind === "today") today = best.body.day;
        const key = best.text + (days ? days.text : "");
        if (key !== seen.best) {
          seen.best = key;
          renderBest(best.body.runs, best.body.day);
          if (days) renderSteps(best.body.day, days.body.days);
          else $("day-steps").hidden = true;
        }
      }
      showTabs();
      const name = shownName();
      if (name) {
        const runs = await ask("api/runs?name=" + encodeURIComponent(name) + "&limit=50");
        if (stale()) return;
        const outbox = name === ownName() ? window.localStorage.getItem(OUTBOX) : "";
        const key = runs.text + "\n" + outbox + "\n" + shown.key;
        if (key !== seen.player) {
          seen.player = key;
          renderPlayer(name, runs.body.runs);
        }
      }
      failures = 0;
      say("");
    } catch (e) {
      if (stale()) return;
      failures++;
      say(problem(e));
      // A board that cannot be shown shows nothing of another.
      if (seen.best === null) {
        showWords(shown.day || "");
        showTabs();
        for (const id of ["best-table", "days-table", "best-none", "day-steps"]) $(id).hidden = true;
      }
    }
    schedule();
  }

  // Another board chosen (a tab, a link, Back): shown at once, from afresh.
  window.addEventListener("hashchange", () => {
    const next = viewOf(location.hash);
    if (next.key === view.key) return;
    view = next;
    seen.best = null;
    seen.player = null;
    knownBest = null;
    refresh();
  });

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
