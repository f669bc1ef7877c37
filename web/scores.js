"use strict";
// The ten best games played in this browser, each with the demo that replays it, kept in the
// browser's storage and listed beside the picture with Replay and Save. The game hands each
// game over to Module.kvPage.kept; replays hand over nothing.
(function () {
  const TABLE = "kelvotrane.best";
  const DEMO = "kelvotrane.demo.";
  const KEPT = 10;
  const $ = (id) => document.getElementById(id);
  let problem = "";

  function storage() {
    try {
      return window.localStorage;
    } catch (e) {
      return null;
    }
  }

  function wholeNumber(n, least) {
    return Number.isInteger(n) && n >= least && n <= 1e9;
  }

  function valid(game) {
    return game && wholeNumber(game.score, 0) && wholeNumber(game.level, 1) &&
      wholeNumber(game.frames, 1) && typeof game.date === "string" &&
      /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(game.date) && typeof game.name === "string" &&
      /^[A-Za-z0-9_-][A-Za-z0-9._-]*\.txt$/.test(game.name);
  }

  // The list as it is in storage now, best first. One that cannot be read is set aside under
  // a name with the time, said in one line, and a new list starts.
  function load() {
    const store = storage();
    if (!store) return [];
    const text = store.getItem(TABLE);
    if (text === null) return [];
    let games = null;
    try {
      const table = JSON.parse(text);
      if (table && table.version === 1 && Array.isArray(table.games) &&
          table.games.length <= KEPT && table.games.every(valid) &&
          new Set(table.games.map((g) => g.name)).size === table.games.length) {
        games = table.games;
      }
    } catch (e) {
      games = null;
    }
    if (games) return games;
    // Another list set aside within the same second keeps its name: this one takes -2, -3...
    const base = TABLE + ".damaged-" + stamp(new Date()).replace(" ", "-");
    let aside = base;
    for (let n = 2; store.getItem(aside) !== null; n++) aside = base + "-" + n;
    try {
      store.setItem(aside, text);
      store.removeItem(TABLE);
      say("The list of best games could not be read; it was set aside as " + aside +
          " and a new list starts.");
    } catch (e) {
      say("The list of best games could not be read, nor set aside: " + e.message);
    }
    return [];
  }

  function save(store, games) {
    store.setItem(TABLE, JSON.stringify({ version: 1, games }));
  }

  function pad(n) {
    return String(n).padStart(2, "0");
  }

  function stamp(d) {
    return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " " +
      pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds());
  }

  function say(text) {
    problem = text;
    console.warn("kelvotrane: " + text);
  }

  // A game at its game over: kept when it is among the ten best, a tie going after the games
  // already there. The list is read again just before it is written, so that a game ended in
  // another tab meanwhile stays.
  function kept(game) {
    const store = storage();
    if (!store) return;
    const games = load();
    const score = Math.round(game.score);
    let place = 0;
    while (place < games.length && games[place].score >= score) place++;
    if (place >= KEPT) return;
    const date = stamp(new Date());
    const base = "kelvotrane-" + date.replace(" ", "-").replace(/:/g, "") + "-" + score;
    let name = base + ".txt";
    for (let n = 2; games.some((g) => g.name === name) || store.getItem(DEMO + name) !== null; n++) {
      name = base + "-" + n + ".txt";
    }
    const entry = { score, level: Math.round(game.level), frames: game.frames, date, name };
    games.splice(place, 0, entry);
    const dropped = games.length > KEPT ? games.pop() : null;
    try {
      store.setItem(DEMO + name, game.demo);
      save(store, games);
    } catch (e) {
      store.removeItem(DEMO + name);
      say("This game could not be kept: the browser's storage is full or refused it (" +
          e.message + ").");
      render();
      return;
    }
    if (dropped) store.removeItem(DEMO + dropped.name);
    // The board's client (board_client.js) sends it, when the page is served by a board.
    window.dispatchEvent(new CustomEvent("kelvotrane-kept", { detail: { game: entry, demo: game.demo } }));
    render();
  }

  function demoOf(game) {
    const store = storage();
    return store ? store.getItem(DEMO + game.name) : null;
  }

  // The demo of a listed game, or null after one line saying it is gone and what cannot be
  // done with it (another tab, or the browser clearing its storage, may have taken it).
  function demoFor(game, what) {
    problem = "";
    const text = demoOf(game);
    if (text === null) {
      say("The demo of that game is gone from the browser's storage: it cannot be " + what + ".");
    }
    render();
    return text;
  }

  function replay(game) {
    const text = demoFor(game, "replayed");
    if (text === null) return;
    window.kelvotrane.replay(new File([text], game.name, { type: "text/plain" }));
  }

  function download(game) {
    const text = demoFor(game, "saved");
    if (text === null) return;
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
    link.download = game.name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  function button(text, label, action) {
    const b = document.createElement("button");
    b.textContent = text;
    b.setAttribute("aria-label", label);
    b.addEventListener("click", (event) => {
      event.currentTarget.blur();
      action();
    });
    return b;
  }

  function render() {
    if (!storage()) problem = "This browser keeps no games: the page may not use its storage.";
    const games = load();
    const body = $("best-games");
    body.replaceChildren();
    const board = window.kelvotrane.board;
    const withBoard = Boolean(board && board.known());
    games.forEach((game, i) => {
      const row = document.createElement("tr");
      row.className = "game";
      // The year and the seconds only in the date's tooltip: the row must fit beside the picture.
      for (const [text, cls] of [[i + 1, "number"], [game.score, "number"],
                                 [game.level, "number"], [game.date.slice(5, 16), "date"]]) {
        const cell = document.createElement("td");
        cell.textContent = text;
        cell.className = cls;
        row.appendChild(cell);
      }
      row.lastChild.title = game.date;
      // What the board says of it, when the page is served by one: a word (live for a run
      // played live), a mark for a day's game, and below the row why it is not live, what the
      // board found wrong, its day.
      const said = withBoard ? board.describe(game.name) : null;
      if (withBoard) {
        const cell = document.createElement("td");
        cell.className = "board board-" + (said ? (said.live ? "live" : said.status) : "none");
        if (said) {
          const word = document.createElement("span");
          word.className = "word";
          word.textContent = said.word;
          cell.appendChild(word);
          if (said.day) {
            const mark = document.createElement("span");
            mark.className = "day-mark";
            mark.textContent = "day";
            mark.title = "Played for " + said.day;
            cell.append(" ", mark);
            row.classList.add("day");
          }
        }
        row.appendChild(cell);
      }
      const actions = document.createElement("td");
      actions.className = "actions";
      actions.append(button("Replay", "Replay game " + (i + 1), () => replay(game)), " ",
                     button("Save", "Save the demo of game " + (i + 1), () => download(game)));
      row.appendChild(actions);
      body.appendChild(row);
      if (said && said.why.length > 0) {
        const why = document.createElement("tr");
        why.className = "why";
        const cell = document.createElement("td");
        cell.colSpan = row.children.length - 1;
        cell.textContent = said.why.join(" ");
        why.append(document.createElement("td"), cell);
        body.appendChild(why);
      }
    });
    document.querySelector("#best-table th.board").hidden = !withBoard;
    $("best").hidden = false;
    $("best-none").hidden = games.length > 0;
    $("best-table").hidden = games.length === 0;
    $("best-problem").textContent = problem;
    $("best-problem").hidden = !problem;
  }

  window.addEventListener("storage", (event) => {
    if (event.key === null || event.key === TABLE) render();
  });
  Module.kvPage.kept = kept;
  window.kelvotrane.best = { load, render };
  render();
})();
