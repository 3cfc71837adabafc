// One frame of Lumenframe's photo hero, made from the photos' copies: the photo and its edit
// shown under the canvas, and on it the two parts' letters, the selection frame, the brush
// ring and the adjustment panel.
import { DISPLAY_FONT } from "../fonts";
import { newCanvas, resetContext, scaled, sizeCanvas, type StageSize } from "../heroLoop";
import { drawLetters, letterPhase, onPixels, paintLetters, type Rect } from "../letterColumns";
import type { TitleGeometry, WordPart } from "../types";
import { wordMask } from "../wordFont";
import type { Backdrop } from "./backdrop";
import { coveringZoom, covering, drawStrips, placed, zoomAt, type Copy, type Photo } from "./copies";
import { DEFAULT_INK, hueRotateColor } from "./grading";
import { FULL_CONTRAST, FULL_EXPOSURE, HUE_TURN, hueLabel, STILL_TIME, type PhotoLook } from "./schedule";

export const WORD = "LUMENFRAME";
export const SPLIT = 5;
const PANEL_MIN_WIDTH = 700;
const INK_DARK = "#0a0a0a";

const context = () => newCanvas().getContext("2d")!;

// The rows round the word that the hero's canvas covers, in layout pixels: the selection
// frame and its label above, the letters' rise, and the adjustment panel below. Everything
// else on the stage lies in the layers under the canvas or on the brush ring's own canvas,
// so a frame's canvas, which the browser copies out whole each frame, stays small.
const ABOVE = 64;
const BELOW = 170;

// The hero laid out on its stage: its canvases at the stage's size and the word's parts.
export interface PhotoStage {
  // The hero's canvas over the stage's rows from `top` (layout pixels, on a device pixel).
  g: CanvasRenderingContext2D;
  top: number;
  // The brush ring, on a canvas of its own that moves with it.
  ring: CanvasRenderingContext2D;
  size: StageSize;
  title: TitleGeometry;
  parts: [WordPart, WordPart];
  // Each part's letters, in layout pixels.
  bands: [Rect, Rect];
  masks: [HTMLCanvasElement, HTMLCanvasElement];
  layers: [CanvasRenderingContext2D, CanvasRenderingContext2D];
  // Where the brush has painted, and the edited photo under it.
  brushG: CanvasRenderingContext2D;
  editG: CanvasRenderingContext2D;
  // The brush has painted since its mask was last cleared.
  inked: boolean;
  // How much more than the period's zoom each photo was drawn at in the last frame.
  lifts: WeakMap<Photo, number>;
}

export function layOut(g: CanvasRenderingContext2D, size: StageSize, title: TitleGeometry, reuse: PhotoStage | null): PhotoStage {
  const parts = title.parts as [WordPart, WordPart];
  const [first, second] = parts;
  const layers = reuse?.layers ?? [context(), context()];
  const brushG = reuse?.brushG ?? context();
  const editG = reuse?.editG ?? context();
  const ring = reuse?.ring ?? context();
  const band = (part: WordPart) => onPixels(size, part.x0 - 40, title.top - 8, part.x1 + 40, title.bottom + 8);
  const bands: [Rect, Rect] = [band(first), band(second)];
  // The canvases a part's letters are made on reach only as far as its band: nothing right
  // of it or below it is ever read.
  const upTo = (b: Rect): StageSize => ({ ...size, width: b.x + b.w, height: b.y + b.h });
  sizeCanvas(layers[0].canvas as HTMLCanvasElement, upTo(bands[0]));
  for (const c of [brushG.canvas, editG.canvas, layers[1].canvas]) sizeCanvas(c as HTMLCanvasElement, upTo(bands[1]));
  const rows = onPixels(size, 0, title.top - ABOVE, size.width, title.bottom + BELOW);
  const canvas = g.canvas as HTMLCanvasElement;
  sizeCanvas(canvas, { ...size, height: rows.h });
  canvas.style.top = `${rows.y}px`;
  canvas.style.height = `${rows.h}px`;
  const masks = (
    [
      [first.x0 - 40, first.x1],
      [second.x0 - 2, second.x1 + 38],
    ] as const
  ).map(([x0, x1], i) => {
    const mask = newCanvas();
    const reach = upTo(bands[i]!);
    sizeCanvas(mask, reach);
    wordMask(mask, size.dpr, reach.height, WORD, title, x0, x1);
    return mask;
  }) as [HTMLCanvasElement, HTMLCanvasElement];
  return { g, top: rows.y, ring, size, title, parts, bands, masks, layers, brushG, editG, inked: false, lifts: reuse?.lifts ?? new WeakMap() };
}

// What a frame shows besides the photos.
export interface Moment {
  t: number;
  now: number;
  // Seconds since the previous frame.
  dt: number;
  still: boolean;
  shown: PhotoLook;
  brush: { x: number; y: number };
  // The brush mask stands filled from an earlier frame.
  maskFull: boolean;
}

// Where the copy lies on the stage at a zoom.
const where = (s: PhotoStage, photo: Photo, copy: Copy, zoom: number) => placed(photo.size, copy.area, s.size, zoom);

// How fast a raised zoom falls back to the period's, in zoom a second: once the new copies
// are made the photo settles instead of jumping.
const LIFT_RETURN = 0.5;

// The photo's zoom in this frame: the period's, or more while a stage-wide copy made for a
// smaller stage would not cover this one, and for a moment after. All of the photo's copies
// are drawn at it, so that they lie over each other as the photo does.
function photoZoom(s: PhotoStage, photo: Photo, zoom: number, m: Moment) {
  const { dim, edited } = photo.copies;
  const needed = [dim, edited].reduce((z, copy) => (copy ? coveringZoom(photo.size, copy.area, s.size, z) : z), zoom) / zoom;
  // A still hero draws no frames in between.
  const lift = m.still ? needed : Math.max(needed, (s.lifts.get(photo) ?? 1) - LIFT_RETURN * m.dt);
  s.lifts.set(photo, lift);
  return zoom * lift;
}

// A part's copy where its part of the photo lies on the stage, over all of the part's band
// even while the copy was made for the letters of another layout; nothing while it is not
// made yet.
function drawCopy(s: PhotoStage, target: CanvasRenderingContext2D, photo: Photo, copy: Copy | undefined, zoom: number, part: 0 | 1) {
  if (!copy) return;
  const at = covering(where(s, photo, copy, zoom), s.bands[part]);
  drawStrips(target, copy, at.x, at.y, at.w, at.h);
}

const brushRadius = (title: TitleGeometry) => 0.3 * (title.bottom - title.top);

export function drawFrame(s: PhotoStage, backdrop: Backdrop, photo: Photo, next: Photo | null, m: Moment) {
  const { g, size, title, parts, bands } = s;
  const { shown, t } = m;
  const second = parts[1];
  const zoom = photoZoom(s, photo, zoomAt(t), m);
  const ink = photo.ink ?? DEFAULT_INK;
  const accent = hueRotateColor(ink, shown.hue);

  resetContext(g);
  g.setTransform(size.dpr, 0, 0, size.dpr, 0, -s.top * size.dpr);
  // The photo at half brightness, then the edit over it: while contrast and exposure rise,
  // the fully edited photo at the share they have risen (the still frame and the time after
  // 5.8 s show it exactly); the next photo fades in over both. Copies not drawn at the moment
  // stay on the stage, hidden, so that showing them costs nothing then.
  const rise = (shown.contrast / FULL_CONTRAST + shown.exposure / FULL_EXPOSURE) / 2;
  const share = shown.edit * rise;
  const { dim, edited } = photo.copies;
  if (dim) backdrop.show(dim, where(s, photo, dim, zoom), share < 1 ? 1 : 0, 1);
  if (edited) backdrop.show(edited, where(s, photo, edited, zoom), share, 2);
  const nextDim = next?.copies.dim;
  if (next && nextDim) backdrop.show(nextDim, where(s, next, nextDim, photoZoom(s, next, zoomAt(0), m)), shown.next, 3);
  backdrop.commit();

  paintBrush(s, m);

  // White letters with a fifth of the photo multiplied into them: over opaque white that is
  // the photo at a fifth's opacity, which the browser draws far quicker than a multiply.
  letters(s, 0, m, (l) => {
    l.fillStyle = "#ffffff";
    l.fillRect(0, 0, size.width, size.height);
    l.globalAlpha = 0.2;
    drawCopy(s, l, photo, photo.copies.plainBand, zoom, 0);
  });
  // The graded copy, edited, where the brush has been; near-black elsewhere.
  if (risen(s, 1, t)) editUnderBrush(s, photo, zoom, rise, shown);
  letters(s, 1, m, (l) => {
    l.fillStyle = INK_DARK;
    l.fillRect(0, 0, size.width, size.height);
    l.setTransform(1, 0, 0, 1, 0, 0);
    const b = bands[1], d = size.dpr;
    l.drawImage(s.editG.canvas, b.x * d, b.y * d, b.w * d, b.h * d, b.x * d, b.y * d, b.w * d, b.h * d);
  });

  selectionFrame(g, title, second, shown.selection, m.still ? STILL_TIME * 1000 : m.now);
  if (!m.still) moveRing(s, m.brush, accent);
  if (shown.panel > 0 && size.width >= PANEL_MIN_WIDTH) panel(g, title, shown, ink, accent, second);
}

// When each part's letters begin to rise and to sink, and the delay from letter to letter.
const LETTERS: readonly [readonly [number, number], readonly [number, number]] = [
  [0, 7.8],
  [0.6, 7.95],
];
const STAGGER = 0.07;

// Whether any letter of the part shows at the moment: before and after, nothing of it is drawn.
function risen(s: PhotoStage, index: 0 | 1, t: number) {
  const part = s.parts[index];
  const [enterAt, exitAt] = LETTERS[index];
  for (let i = 0; i < part.to - part.from; i++) if (letterPhase(t, i, enterAt, exitAt, STAGGER)) return true;
  return false;
}

// The brush adds to its mask while it paints; the mask is cleared at the start of a period.
function paintBrush(s: PhotoStage, m: Moment) {
  const { brushG, size } = s;
  scaled(brushG, size.dpr);
  if (m.t < 0.05) {
    brushG.clearRect(0, 0, size.width, size.height);
    s.inked = false;
  }
  if (m.shown.fullMask) {
    // Filled once; the letters then take the graded copy without it.
    if (!m.maskFull) {
      brushG.fillStyle = "#ffffff";
      brushG.fillRect(0, 0, size.width, size.height);
    }
    s.inked = true;
  } else if (m.shown.painting) {
    s.inked = true;
    brushG.fillStyle = "#ffffff";
    brushG.beginPath();
    brushG.arc(m.brush.x, m.brush.y, brushRadius(s.title), 0, Math.PI * 2);
    brushG.fill();
  }
}

// The second part's edit in its band: the graded copy, then the fully edited one at the share
// contrast and exposure have risen, then the turned one at the share of the hue turn; kept
// only where the brush has painted.
function editUnderBrush(s: PhotoStage, photo: Photo, zoom: number, rise: number, shown: PhotoLook) {
  const { editG, size } = s;
  const b = s.bands[1], d = size.dpr;
  editG.setTransform(1, 0, 0, 1, 0, 0);
  editG.globalCompositeOperation = "source-over";
  editG.clearRect(b.x * d, b.y * d, b.w * d, b.h * d);
  // Under a mask the brush has not painted, nothing of the edit is kept.
  if (!s.inked) return;
  scaled(editG, d);
  editG.save();
  editG.beginPath();
  editG.rect(b.x, b.y, b.w, b.h);
  editG.clip();
  const turn = shown.hue / HUE_TURN;
  const { graded, gradedEdited, gradedTurned } = photo.copies;
  if (rise < 1) drawCopy(s, editG, photo, graded, zoom, 1);
  if (rise > 0 && turn < 1) {
    editG.globalAlpha = Math.min(1, rise);
    drawCopy(s, editG, photo, gradedEdited, zoom, 1);
  }
  if (turn > 0) {
    editG.globalAlpha = Math.min(1, turn);
    drawCopy(s, editG, photo, gradedTurned, zoom, 1);
  }
  editG.globalAlpha = 1;
  if (!shown.fullMask) {
    editG.globalCompositeOperation = "destination-in";
    editG.setTransform(1, 0, 0, 1, 0, 0);
    editG.drawImage(s.brushG.canvas, b.x * d, b.y * d, b.w * d, b.h * d, b.x * d, b.y * d, b.w * d, b.h * d);
  }
  editG.restore();
}

// One part's letters, filled by paint, rising and sinking through their windows.
function letters(s: PhotoStage, index: 0 | 1, m: Moment, paint: (l: CanvasRenderingContext2D) => void) {
  const [enterAt, exitAt] = LETTERS[index];
  const { title, size } = s;
  const part = s.parts[index];
  const band = s.bands[index];
  const layer = s.layers[index];
  if (!risen(s, index, m.t)) return;
  paintLetters(layer, s.masks[index], band, size.dpr, paint);
  drawLetters(s.g, layer.canvas, band, size, {
    word: WORD,
    from: part.from,
    to: part.to,
    edges: title.edges,
    top: title.top,
    bottom: title.bottom,
    travel: title.bottom - title.top + 8,
    clipTop: title.top - 6,
    clipBottom: title.bottom + 8,
    widen: 40,
    t: m.t,
    enterAt,
    exitAt,
    stagger: STAGGER,
  });
}

// The dashed frame round the selected part, its handles and its size.
function selectionFrame(g: CanvasRenderingContext2D, title: TitleGeometry, part: WordPart, strength: number, clockMs: number) {
  if (strength <= 0) return;
  const { top, bottom } = title;
  const x = part.x0 - 14, y = top - 14, w = part.x1 - part.x0 + 28, h = bottom - top + 28;
  const scale = 1.08 - 0.08 * Math.min(1, strength);
  g.save();
  g.globalAlpha = Math.min(1, strength);
  g.translate(x + w / 2, y + h / 2);
  g.scale(scale, scale);
  g.translate(-(x + w / 2), -(y + h / 2));
  g.lineWidth = 1.5;
  g.strokeStyle = "#000000";
  g.strokeRect(x, y, w, h);
  g.setLineDash([7, 7]);
  g.lineDashOffset = -(clockMs / 1000) * 25;
  g.strokeStyle = "#ffffff";
  g.strokeRect(x, y, w, h);
  g.setLineDash([]);
  for (const [hx, hy] of [
    [x, y],
    [x + w / 2, y],
    [x + w, y],
    [x, y + h],
    [x + w / 2, y + h],
    [x + w, y + h],
  ] as const) {
    g.fillStyle = "#ffffff";
    g.fillRect(hx - 5, hy - 5, 10, 10);
    g.lineWidth = 1;
    g.strokeStyle = "#000000";
    g.strokeRect(hx - 5, hy - 5, 10, 10);
  }
  const label = `${Math.round(part.x1 - part.x0)} × ${Math.round(bottom - top)}`;
  g.font = `700 14px ${DISPLAY_FONT}`;
  g.textBaseline = "middle";
  const width = g.measureText(label).width + 14;
  g.fillStyle = "#000000";
  g.beginPath();
  g.roundRect(x, y - 34, width, 24, 5);
  g.fill();
  g.fillStyle = "#ffffff";
  g.fillText(label, x + 7, y - 21.5);
  g.restore();
}

// The ring's canvas on the device pixel under the ring's corner, the ring drawn in it at the
// fraction of a pixel left over: the same pixels as on the hero's canvas.
function moveRing(s: PhotoStage, at: { x: number; y: number }, accent: string) {
  const { ring, size } = s;
  const d = size.dpr;
  const radius = brushRadius(s.title);
  const reach = radius + 8;
  const canvas = ring.canvas as HTMLCanvasElement;
  const side = Math.ceil(2 * reach * d) + 2;
  if (canvas.width !== side) {
    canvas.width = canvas.height = side;
    canvas.style.width = canvas.style.height = `${side / d}px`;
  }
  const x = Math.floor((at.x - reach) * d), y = Math.floor((at.y - reach) * d);
  canvas.style.transform = `translate(${x / d}px, ${y / d}px)`;
  resetContext(ring);
  ring.setTransform(d, 0, 0, d, -x, -y);
  brushRing(ring, at, radius, accent);
}

function brushRing(g: CanvasRenderingContext2D, at: { x: number; y: number }, radius: number, accent: string) {
  g.save();
  g.lineWidth = 2;
  g.strokeStyle = accent;
  g.beginPath();
  g.arc(at.x, at.y, radius, 0, Math.PI * 2);
  g.stroke();
  g.strokeStyle = "#ffffff";
  g.beginPath();
  g.moveTo(at.x - 7, at.y);
  g.lineTo(at.x + 7, at.y);
  g.moveTo(at.x, at.y - 7);
  g.lineTo(at.x, at.y + 7);
  g.stroke();
  g.restore();
}

// Contrast, Exposure and Hue with their values and sliders, under the selected part.
function panel(g: CanvasRenderingContext2D, title: TitleGeometry, shown: PhotoLook, ink: string, accent: string, part: WordPart) {
  const width = Math.min(part.x1 - part.x0, 320);
  const x = part.x0;
  const y = title.bottom + 26 + (1 - shown.panel) * 12;
  const rows = [
    { name: "Contrast", value: `+${Math.round(shown.contrast)}`, knob: 0.5 + shown.contrast / 200 },
    { name: "Exposure", value: `+${shown.exposure.toFixed(1)}`, knob: 0.5 + shown.exposure / 10 },
    { name: "Hue", value: hueLabel(shown.hue), knob: (((shown.hue + 180) % 360) + 360) % 360 / 360 },
  ];
  g.save();
  g.globalAlpha = shown.panel;
  g.font = `700 15px ${DISPLAY_FONT}`;
  g.textBaseline = "alphabetic";
  rows.forEach((row, i) => {
    const top = y + i * 40;
    g.fillStyle = "#ffffff";
    g.textAlign = "left";
    g.fillText(row.name, x, top + 14);
    g.textAlign = "right";
    g.fillText(row.value, x + width, top + 14);
    const track = top + 28;
    const knob = x + row.knob * width;
    if (row.name === "Hue") {
      const rainbow = g.createLinearGradient(x, 0, x + width, 0);
      for (let k = 0; k <= 6; k++) rainbow.addColorStop(k / 6, hueRotateColor(ink, -180 + 60 * k));
      g.fillStyle = rainbow;
      g.fillRect(x, track - 2.5, width, 5);
      g.fillStyle = "#ffffff";
      g.beginPath();
      g.arc(knob, track, 8, 0, Math.PI * 2);
      g.fill();
      g.fillStyle = accent;
      g.beginPath();
      g.arc(knob, track, 5, 0, Math.PI * 2);
      g.fill();
    } else {
      g.fillStyle = "rgba(255, 255, 255, 0.3)";
      g.fillRect(x, track - 1.5, width, 3);
      g.fillStyle = accent;
      g.fillRect(x, track - 1.5, knob - x, 3);
      g.fillStyle = "#ffffff";
      g.beginPath();
      g.arc(knob, track, 7, 0, Math.PI * 2);
      g.fill();
    }
  });
  g.restore();
}
