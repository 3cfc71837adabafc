// The photo hero's stage-wide pictures as elements under its canvas: each copy's bands in an
// element of its own, placed with a CSS transform and faded with its opacity. The browser's
// compositor then scales and blends them off the page's thread, and a frame's canvas holds
// only the letters, the selection frame and the panel.
import type { Rect } from "../letterColumns";
import type { Copy } from "./copies";

export interface Backdrop {
  // Shows the copy in this frame over `at` (layout pixels) at `opacity`, above the copies of
  // a lower `depth`. A copy kept at opacity 0 stays ready on the stage, hidden.
  show(copy: Copy, at: Rect, opacity: number, depth: number): void;
  // Ends the frame: a copy not shown in it leaves the stage.
  commit(): void;
  remove(): void;
}

interface Shown {
  element: HTMLElement;
  transform: string;
  opacity: string;
  depth: string;
}

// The copy's bands stacked at their rows, one CSS pixel to a copy pixel.
function element(copy: Copy): HTMLElement {
  const layer = document.createElement("div");
  layer.className = "stage__layer";
  layer.style.width = `${copy.width}px`;
  layer.style.height = `${copy.height}px`;
  for (const strip of copy.strips) {
    const { canvas } = strip;
    canvas.style.top = `${strip.top}px`;
    canvas.style.width = `${canvas.width}px`;
    canvas.style.height = `${canvas.height}px`;
    layer.append(canvas);
  }
  return layer;
}

// Style properties are written only when they change: an unchanged write still costs a style
// recalculation.
function set(shown: Shown, key: "transform" | "opacity" | "depth", value: string) {
  if (shown[key] === value) return;
  shown[key] = value;
  if (key === "depth") shown.element.style.zIndex = value;
  else shown.element.style[key] = value;
  // The compositor still draws a layer at opacity 0 that may change its opacity, not a
  // hidden one (measured: a few more frames a second).
  if (key === "opacity") shown.element.style.visibility = value === "0" ? "hidden" : "";
}

export function backdrop(container: HTMLElement): Backdrop {
  const root = document.createElement("div");
  root.className = "stage__layers";
  root.setAttribute("aria-hidden", "true");
  container.append(root);
  const shown = new Map<Copy, Shown>();
  const used = new Set<Copy>();
  return {
    show(copy, at, opacity, depth) {
      let s = shown.get(copy);
      if (!s) {
        s = { element: element(copy), transform: "", opacity: "", depth: "" };
        shown.set(copy, s);
        root.append(s.element);
      }
      used.add(copy);
      set(s, "transform", `translate(${at.x}px, ${at.y}px) scale(${at.w / copy.width}, ${at.h / copy.height})`);
      set(s, "opacity", String(Math.min(1, Math.max(0, opacity))));
      set(s, "depth", String(depth));
    },
    commit() {
      for (const [copy, s] of shown)
        if (!used.has(copy)) {
          s.element.remove();
          shown.delete(copy);
        }
      used.clear();
    },
    remove() {
      root.remove();
      shown.clear();
      used.clear();
    },
  };
}
