"use strict";
// Touch on phones and tablets: buttons for left, right and fire beside or under the picture,
// held ones repeating as a gamepad's do (they are a pad of their own to the game), and a tap
// on the picture counting as any key. Shown on a touch screen only.
(function () {
  const TOUCH_PAD = 100;  // the pad number the game knows the touch buttons by
  const BUTTONS = [
    { id: "touch-left", number: 13, label: "\u25c0", name: "Glide left" },
    { id: "touch-right", number: 14, label: "\u25b6", name: "Glide right" },
    { id: "touch-fire", number: 0, label: "FIRE", name: "Fire" },
  ];
  const game = () => (typeof Module !== "undefined" && Module._kv_pad_button ? Module : null);
  const held = new Map();  // button number -> the pointers holding it

  function make(button) {
    const b = document.createElement("button");
    b.id = button.id;
    b.className = "touch-button";
    b.textContent = button.label;
    b.setAttribute("aria-label", button.name);
    b.tabIndex = -1;
    held.set(button.number, new Set());
    const letGo = (event) => {
      const pointers = held.get(button.number);
      if (!pointers.delete(event.pointerId)) return;
      if (pointers.size === 0) {
        b.classList.remove("held");
        if (game()) Module._kv_pad_button(TOUCH_PAD, button.number, 0);
      }
    };
    b.addEventListener("pointerdown", (event) => {
      event.preventDefault();
      b.setPointerCapture(event.pointerId);
      const pointers = held.get(button.number);
      const first = pointers.size === 0;
      pointers.add(event.pointerId);
      if (!first) return;
      b.classList.add("held");
      if (game()) Module._kv_pad_button(TOUCH_PAD, button.number, 1);
    });
    b.addEventListener("pointerup", letGo);
    b.addEventListener("pointercancel", letGo);
    b.addEventListener("lostpointercapture", letGo);
    return b;
  }

  function build() {
    const stage = document.getElementById("stage");
    if (!stage || document.getElementById("touch")) return;
    const pad = document.createElement("div");
    pad.id = "touch";
    const move = document.createElement("div");
    move.id = "touch-move";
    const act = document.createElement("div");
    act.id = "touch-act";
    move.append(make(BUTTONS[0]), make(BUTTONS[1]));
    act.append(make(BUTTONS[2]));
    pad.append(move, act);
    stage.after(pad);

    // A tap on the picture (not on the page's own buttons or notes over it) is any key.
    stage.addEventListener("pointerup", (event) => {
      if (event.pointerType === "mouse" || event.target.closest("button, .note")) return;
      if (game()) Module._kv_tap();
    });
  }

  function useTouch() {
    if (document.documentElement.classList.contains("touch")) return;
    document.documentElement.classList.add("touch");
    build();
  }

  // The page may sound once it has been touched; the game is told at every touch, since a
  // browser counts only some of them.
  for (const type of ["pointerdown", "pointerup"]) {
    window.addEventListener(type, (event) => {
      if (event.pointerType !== "mouse" && game()) Module._kv_touched();
    }, true);
  }
  // No text selection, callout or double-tap zoom from a thumb on the game; the page's own
  // buttons still take their taps.
  window.addEventListener("touchstart", (event) => {
    useTouch();
    if (event.target.closest("#stage, #touch") && !event.target.closest(".note button, #corner-fullscreen")) {
      event.preventDefault();
    }
  }, { passive: false });
  window.addEventListener("contextmenu", (event) => {
    if (event.target.closest("#stage, #touch")) event.preventDefault();
  });

  // Held sideways the side column is hidden (touch.css): a button opens it over the picture,
  // and it closes by its own button or once a run starts (Replay, Play again, a demo).
  function showSide(open) {
    const side = document.getElementById("side");
    const opener = document.getElementById("side-open");
    if (!side || !opener) return;
    side.classList.toggle("open", open);
    opener.setAttribute("aria-expanded", String(open));
  }
  for (const [id, open] of [["side-open", true], ["side-close", false]]) {
    const b = document.getElementById(id);
    if (b) {
      b.addEventListener("click", (event) => {
        event.currentTarget.blur();
        showSide(open);
      });
    }
  }
  window.addEventListener("kelvotrane-started", () => showSide(false));

  // A phone or tablet; a laptop with a touch screen as well once it is touched.
  const touchScreen = matchMedia("(pointer: coarse)").matches;
  if (touchScreen) {
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", useTouch);
    } else {
      useTouch();
    }
  }
})();
