// The letter rise shared by the heroes: each letter of a part, cut from a canvas that holds
// the part's filled letters, is drawn through its own column window, rising into place one
// after another and sinking away in turn.
import { easeOutBack, ramp } from "./easing";
import type { LetterOffset } from "./types";

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The canvas size and pixel ratio the rectangles are rounded to.
export interface Pixels {
  width: number;
  height: number;
  dpr: number;
}

// A rectangle grown outward to whole device pixels and kept inside the canvas.
export function onPixels({ width, height, dpr }: Pixels, x0: number, y0: number, x1: number, y1: number): Rect {
  const left = Math.max(0, Math.floor(x0 * dpr)), top = Math.max(0, Math.floor(y0 * dpr));
  const right = Math.min(Math.round(width * dpr), Math.ceil(x1 * dpr)), bottom = Math.min(Math.round(height * dpr), Math.ceil(y1 * dpr));
  return { x: left / dpr, y: top / dpr, w: Math.max(0, right - left) / dpr, h: Math.max(0, bottom - top) / dpr };
}

// How far a letter has risen into place (0 to 1, overshooting a little) and sunk away (0
// to 1); null while it is not drawn at all.
export function letterPhase(t: number, index: number, enterAt: number, exitAt: number, stagger: number) {
  const start = enterAt + index * stagger;
  const enter = easeOutBack(ramp(t, start, start + 0.55));
  const exit = ramp(t, exitAt + 0.05 * index, exitAt + 0.05 * index + 0.4) ** 2;
  return enter <= 0 || exit >= 1 ? null : { enter, exit };
}

export interface Span {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

// The box of the source that a letter drawn moved by (dx, dy) and turned by r about (cx, cy)
// shows through the window: the window's corners taken back through that move.
export function windowSource(view: Span, dx: number, dy: number, r: number, cx: number, cy: number): Span {
  const cos = Math.cos(-r), sin = Math.sin(-r);
  const corners = [
    [view.x0, view.y0],
    [view.x1, view.y0],
    [view.x0, view.y1],
    [view.x1, view.y1],
  ].map(([x, y]) => {
    const ux = x! - dx - cx, uy = y! - dy - cy;
    return [cx + ux * cos - uy * sin, cy + ux * sin + uy * cos] as const;
  });
  const xs = corners.map((c) => c[0]), ys = corners.map((c) => c[1]);
  return { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) };
}

export interface LetterRise {
  word: string;
  from: number;
  to: number;
  edges: readonly number[];
  // The word's ink top and bottom.
  top: number;
  bottom: number;
  // How far below its place a letter starts, and how far it sinks.
  travel: number;
  // The windows' top and bottom, and how far the part's outer columns reach beyond its ends.
  clipTop: number;
  clipBottom: number;
  widen: number;
  t: number;
  enterAt: number;
  exitAt: number;
  stagger: number;
  offset?: (index: number) => LetterOffset;
}

// Draws the letters of one part from `source` (device pixels; its part's ink lies in `band`).
export function drawLetters(g: CanvasRenderingContext2D, source: HTMLCanvasElement, band: Rect, px: Pixels, rise: LetterRise) {
  const { word, from, to, edges, top, bottom, travel, clipTop, clipBottom, widen, t } = rise;
  const { dpr } = px;
  const snap = (x: number) => Math.round(x * dpr) / dpr;
  const pixel = 1 / dpr;
  for (let k = from; k < to; k++) {
    if (word[k] === " ") continue;
    const i = k - from;
    const phase = letterPhase(t, i, rise.enterAt, rise.exitAt, rise.stagger);
    if (!phase) continue;
    const offset = rise.offset?.(i);
    const dx = offset?.x ?? 0;
    const dy = (1 - phase.enter) * travel + phase.exit * travel + (offset?.y ?? 0);
    // Neighbouring columns meet on a device pixel, so no seam shows between them.
    const left = snap(edges[k]! - (k === from ? widen : 0));
    const right = snap(edges[k + 1]! + (k === to - 1 ? widen : 0));
    g.save();
    g.beginPath();
    g.rect(left, clipTop, right - left, clipBottom - clipTop);
    g.clip();
    g.translate(dx, dy);
    const cx = (edges[k]! + edges[k + 1]!) / 2;
    const cy = (top + bottom) / 2;
    const r = offset?.r ?? 0;
    if (r) {
      g.translate(cx, cy);
      g.rotate(r);
      g.translate(-cx, -cy);
    }
    // Only what of the letter canvas lands in the window (one pixel more all round) is
    // copied, which keeps a frame cheap.
    const { x0, y0, x1, y1 } = windowSource({ x0: left, y0: clipTop, x1: right, y1: clipBottom }, dx, dy, r, cx, cy);
    const copy = onPixels(
      px,
      Math.max(band.x, x0 - pixel),
      Math.max(band.y, y0 - pixel),
      Math.min(band.x + band.w, x1 + pixel),
      Math.min(band.y + band.h, y1 + pixel),
    );
    if (copy.w > 0 && copy.h > 0) g.drawImage(source, copy.x * dpr, copy.y * dpr, copy.w * dpr, copy.h * dpr, copy.x, copy.y, copy.w, copy.h);
    g.restore();
  }
}

// Fills the letter canvas inside the band with what `paint` draws (in layout pixels), then
// keeps only what lies in the part's mask. Keeping only the mask clears everything outside
// the image drawn, so it is held to the band as well.
export function paintLetters(letters: CanvasRenderingContext2D, mask: HTMLCanvasElement, band: Rect, dpr: number, paint: (g: CanvasRenderingContext2D) => void) {
  letters.setTransform(1, 0, 0, 1, 0, 0);
  letters.globalAlpha = 1;
  letters.globalCompositeOperation = "source-over";
  letters.filter = "none";
  letters.clearRect(band.x * dpr, band.y * dpr, band.w * dpr, band.h * dpr);
  letters.setTransform(dpr, 0, 0, dpr, 0, 0);
  letters.save();
  letters.beginPath();
  letters.rect(band.x, band.y, band.w, band.h);
  letters.clip();
  paint(letters);
  letters.restore();
  letters.save();
  letters.beginPath();
  letters.rect(band.x, band.y, band.w, band.h);
  letters.clip();
  letters.globalAlpha = 1;
  letters.filter = "none";
  letters.globalCompositeOperation = "destination-in";
  letters.drawImage(mask, band.x * dpr, band.y * dpr, band.w * dpr, band.h * dpr, band.x, band.y, band.w, band.h);
  letters.restore();
}
