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
  // The browser polls its gamepads, a few % of a core, for as long as the page listens for
  // them (or once it has read them), whether a pad is there or not; and it shows the page a
  // pad only once one of its buttons is down while it polls. So the page listens in short
  // bursts until a pad answers, and reads every frame only while one is in use: a button
  // held for LOOK_EVERY_MS - LOOK_MS is always seen, a shorter tap when it meets a burst.
  const LOOK_MS = 100;
  const LOOK_EVERY_MS = 500;
  // A player on the keys or the touch screen is not waiting for a pad: while they have used
  // them within KEYS_IN_USE_MS, a pad picked up is found by a button held this long.
  const LOOK_EVERY_MS_ON_KEYS = 2000;
  const KEYS_IN_USE_MS = 60000;
  const READ_EVERY_LOOKS = 4;
  // After a pad is announced it is read for this long at least, though the browser may not
  // list it at once.
  const ANNOUNCED_MS = 1000;
  let reading = false;
  let readUntil = 0;
  let listening = false;
  let lookTimer = 0;
  let looks = 0;
  let keysUsedAt = -Infinity;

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

  function listen(on) {
    if (on === listening) return;
    listening = on;
    // One kind of event is enough to make the browser poll: a pad that goes is seen gone
    // by the reads of every frame.
    if (on) window.addEventListener("gamepadconnected", announced);
    else window.removeEventListener("gamepadconnected", announced);
  }

  // Pads give no events for their buttons: while one is in use they are read every frame.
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
    reading = seen.size > 0 || performance.now() < readUntil;
    if (reading) {
      requestAnimationFrame(poll);
    } else {
      // No pad left: a burst, then the browser stops polling once the page stops listening.
      look();
    }
  }

  function announced() {
    readUntil = performance.now() + ANNOUNCED_MS;
    if (reading) return;
    reading = true;
    clearTimeout(lookTimer);
    listen(true);
    requestAnimationFrame(poll);
  }

  // A burst of listening, then a pause; none while the page is hidden (the browser does not
  // poll for a hidden page), again when it is shown.
  function look() {
    clearTimeout(lookTimer);
    if (reading || document.hidden) return;
    listen(true);
    lookTimer = setTimeout(() => {
      if (reading) return;
      // Now and then a look at what the browser lists, for a pad it does not announce (one
      // it was shown before, say); not at every burst, since a read costs the page more than
      // listening does.
      looks++;
      if (looks % READ_EVERY_LOOKS === 0 && pads().some((pad) => pad && pad.connected !== false)) {
        announced();
        return;
      }
      listen(false);
      const onKeys = performance.now() - keysUsedAt < KEYS_IN_USE_MS;
      lookTimer = setTimeout(look, (onKeys ? LOOK_EVERY_MS_ON_KEYS : LOOK_EVERY_MS) - LOOK_MS);
    }, LOOK_MS);
  }

  for (const type of ["keydown", "pointerdown"]) {
    window.addEventListener(type, () => { keysUsedAt = performance.now(); },
                            { capture: true, passive: true });
  }
  document.addEventListener("visibilitychange", look);
  look();
})();
