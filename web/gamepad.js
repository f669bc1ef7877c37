"use strict";
// Gamepads on the page, through the browser's Gamepad API, mapped as the window maps them:
// the D-pad and the left stick glide, A and the right trigger fire, Start is Enter, Back is
// Escape, Back and Start together quit, every other button is any key. The game's own table
// (Module._kv_pad_*) does the mapping; this script only reports what each pad's buttons do.
(function () {
  // The game's numbers of the buttons (as SDL numbers a controller's), by the index the
  // browser's standard layout gives them.
  const STANDARD = [
    0,  // A
    1,  // B
    2,  // X
    3,  // Y
    9,  // left shoulder
    10, // right shoulder
    -1, // left trigger: read as an axis
    -1, // right trigger
    4,  // Back
    6,  // Start
    7,  // left stick
    8,  // right stick
    11, // D-pad up
    12, // down
    13, // left
    14, // right
    5,  // guide
  ];
  const PLAIN_BUTTONS = 21;  // a pad without the standard layout: its buttons as numbered
  const seen = new Map();  // pad index -> what was last reported
  const told = new Set();  // pads said once to have no standard layout
  let polling = false;

  const game = () => (typeof Module !== "undefined" && Module._kv_pad_button ? Module : null);
  const pads = () => (navigator.getGamepads ? Array.from(navigator.getGamepads()) : []);

  function report(pad) {
    const m = game();
    let last = seen.get(pad.index);
    if (!last) {
      last = { buttons: [], stick: 0, triggers: [0, 0] };
      seen.set(pad.index, last);
      if (pad.mapping !== "standard" && !told.has(pad.id)) {
        told.add(pad.id);
        console.warn("kelvotrane: the gamepad '" + pad.id + "' has no standard layout; its " +
                     "buttons are read as numbered (0 fires, 4 is Back, 6 Start, 13 and 14 " +
                     "left and right), its first axis as the stick");
      }
    }
    const standard = pad.mapping === "standard";
    pad.buttons.forEach((button, i) => {
      const number = standard ? (i < STANDARD.length ? STANDARD[i] : -1)
                              : (i < PLAIN_BUTTONS ? i : -1);
      if (number < 0) return;
      const down = Boolean(button.pressed);
      if (Boolean(last.buttons[i]) !== down && m) m._kv_pad_button(pad.index, number, down ? 1 : 0);
      last.buttons[i] = down;
    });
    if (standard) {
      [6, 7].forEach((i, right) => {
        const value = pad.buttons[i] ? Math.round(pad.buttons[i].value * 32767) : 0;
        if (value !== last.triggers[right] && m) m._kv_pad_trigger(pad.index, right, value);
        last.triggers[right] = value;
      });
    }
    const x = pad.axes.length > 0 ? Math.max(-32768, Math.min(32767, Math.round(pad.axes[0] * 32767))) : 0;
    if (x !== last.stick && m) m._kv_pad_stick(pad.index, x);
    last.stick = x;
  }

  // Pads give no events for their buttons: while one is connected they are read every frame.
  function poll() {
    const present = new Set();
    for (const pad of pads()) {
      if (!pad || pad.connected === false) continue;
      present.add(pad.index);
      report(pad);
    }
    for (const index of Array.from(seen.keys())) {
      if (present.has(index)) continue;
      seen.delete(index);
      if (game()) Module._kv_pad_removed(index);
    }
    polling = seen.size > 0;
    if (polling) requestAnimationFrame(poll);
  }

  function start() {
    if (polling) return;
    polling = true;
    requestAnimationFrame(poll);
  }

  window.addEventListener("gamepadconnected", start);
  window.addEventListener("gamepaddisconnected", start);
  // Pads connected before the page was opened.
  window.addEventListener("load", () => {
    if (pads().some((pad) => pad && pad.connected !== false)) start();
  });
})();
