// Lumenframe's photos and the copies its frames blend. A filter over the whole stage costs far
// more than a frame may, so the frames draw copies made beforehand: at the size they are
// drawn (never above the photo's own), of the part of the photo the stage can show, and a
// band of rows at a time between frames. Each band is a canvas of its own: the first drawing
// on a new canvas costs the browser time in proportion to its size (about 50 ms for a stage's
// worth here), and a band's share fits in one slice.
import { newCanvas, type StageSize } from "../heroLoop";
import type { Rect } from "../letterColumns";
import { dominantInk, gradePhoto } from "./grading";
import { FULL_CONTRAST, FULL_EXPOSURE, HUE_TURN, PERIOD } from "./schedule";

// The photo's zoom over a period, from its start to its end.
const ZOOM_START = 1.08;
const ZOOM_END = 1.02;
export const zoomAt = (t: number) => ZOOM_START - ((ZOOM_START - ZOOM_END) * t) / PERIOD;

// A band of a copy covers about this many pixels: a few milliseconds to make.
const SLICE_PIXELS = 120_000;
// The rows a band holds of each neighbour, so that a band drawn scaled (at most about 1.1
// copy pixels to a device pixel) samples the rows it owns just as the whole copy would.
const OVERLAP = 3;

// The stage-wide copies: as the photo is, at half brightness, and at the full contrast and
// exposure (at half brightness too). The band copies cover the second part's letters: graded
// in the ink, then with the edit before and after the hue turn.
export type CopyName = "plain" | "dim" | "edited" | "graded" | "gradedEdited" | "gradedTurned";
// The current and the next photo's copies; the others keep only what is costly to remake.
const NEAR: readonly CopyName[] = ["plain", "graded", "gradedEdited", "gradedTurned", "dim", "edited"];
const FAR: readonly CopyName[] = ["plain", "graded", "gradedEdited", "gradedTurned"];
const NEAR_ONLY: readonly CopyName[] = ["dim", "edited"];

// A band of a copy: its canvas holds the copy's rows from `top`, and it owns rows `from` to
// `to` (exclusive).
export interface Strip {
  canvas: HTMLCanvasElement;
  top: number;
  from: number;
  to: number;
}

export interface Copy {
  strips: Strip[];
  width: number;
  height: number;
  // The part of the photo it shows, in the photo's own pixels.
  area: Rect;
  // The layout it was made for; a copy of an earlier layout is still drawn until remade.
  layout: number;
}

export interface Photo {
  image: HTMLImageElement;
  ink: string | null;
  copies: Partial<Record<CopyName, Copy>>;
}

export interface Shelf {
  photos: Photo[];
  stage: StageSize;
  // The second part's letters, in layout pixels.
  band: Rect;
  layout: number;
  // The stage's canvases not drawn on since they were sized: each is drawn on once in a slice
  // of its own, before the first frame has to.
  untouched: HTMLCanvasElement[];
}

export const newPhoto = (image: HTMLImageElement): Photo => ({ image, ink: null, copies: {} });

function cover(image: HTMLImageElement, stage: StageSize, zoom: number) {
  const k = Math.max(stage.width / image.naturalWidth, stage.height / image.naturalHeight) * zoom;
  return { k, x: (stage.width - image.naturalWidth * k) / 2, y: (stage.height - image.naturalHeight * k) / 2 };
}

// Where a part of the photo lies when the photo covers the stage, centred, at a zoom.
export function placed(image: HTMLImageElement, area: Rect, stage: StageSize, zoom: number): Rect {
  const { k, x, y } = cover(image, stage, zoom);
  return { x: x + area.x * k, y: y + area.y * k, w: area.w * k, h: area.h * k };
}

// The part of the photo a rectangle of the stage shows at any zoom of the period, in whole
// pixels with two to spare for smoothing.
function areaUnder(image: HTMLImageElement, stage: StageSize, rect: Rect): Rect {
  const xs: number[] = [], ys: number[] = [];
  for (const zoom of [ZOOM_START, ZOOM_END]) {
    const { k, x, y } = cover(image, stage, zoom);
    xs.push((rect.x - x) / k, (rect.x + rect.w - x) / k);
    ys.push((rect.y - y) / k, (rect.y + rect.h - y) / k);
  }
  const x0 = Math.max(0, Math.floor(Math.min(...xs)) - 2), x1 = Math.min(image.naturalWidth, Math.ceil(Math.max(...xs)) + 2);
  const y0 = Math.max(0, Math.floor(Math.min(...ys)) - 2), y1 = Math.min(image.naturalHeight, Math.ceil(Math.max(...ys)) + 2);
  return { x: x0, y: y0, w: Math.max(1, x1 - x0), h: Math.max(1, y1 - y0) };
}

function sized(width: number, height: number) {
  const canvas = newCanvas();
  canvas.width = Math.max(1, width);
  canvas.height = Math.max(1, height);
  return canvas;
}

// Reading a pixel makes the browser draw now, in this slice, and not in the first frame that
// shows the copy.
const settle = (g: CanvasRenderingContext2D) => g.getImageData(0, 0, 1, 1);

// Makes the browser give the canvas its pixels now, leaving it as it was.
function touch(canvas: HTMLCanvasElement) {
  const g = canvas.getContext("2d");
  if (!g) return;
  g.save();
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillRect(0, 0, 1, 1);
  g.clearRect(0, 0, 1, 1);
  g.restore();
  settle(g);
}

// A copy of width x height in bands, each drawn by `paint` in the copy's own rows (the
// band's canvas moved up to its top), with a slice's end after each.
function* inStrips(width: number, height: number, paint: (g: CanvasRenderingContext2D) => void): Generator<void, Strip[]> {
  const strips: Strip[] = [];
  const rows = Math.max(8, Math.floor(SLICE_PIXELS / width));
  for (let from = 0; from < height; from += rows) {
    const to = Math.min(height, from + rows);
    const top = Math.max(0, from - OVERLAP);
    const canvas = sized(width, Math.min(height, to + OVERLAP) - top);
    const g = canvas.getContext("2d");
    if (!g) return strips;
    g.translate(0, -top);
    paint(g);
    settle(g);
    strips.push({ canvas, top, from, to });
    yield;
  }
  return strips;
}

// Draws the copy as one picture over (x, y, w, h) of the target (whose transform only scales
// and moves), each band over the device-pixel rows it owns; the outer bands reach the
// picture's own edges.
export function drawStrips(target: CanvasRenderingContext2D, copy: Copy, x: number, y: number, w: number, h: number) {
  const { d, f } = target.getTransform();
  const k = h / copy.height;
  const boundary = (row: number) => (Math.round(d * (y + row * k) + f) - f) / d;
  for (const strip of copy.strips) {
    const y0 = strip.from === 0 ? y - 1 : boundary(strip.from);
    const y1 = strip.to === copy.height ? y + h + 1 : boundary(strip.to);
    if (y1 <= y0) continue;
    target.save();
    target.beginPath();
    target.rect(x - 1, y0, w + 2, y1 - y0);
    target.clip();
    target.drawImage(strip.canvas, x, y + strip.top * k, w, strip.canvas.height * k);
    target.restore();
  }
}

// The part of the photo the whole stage shows, at the finest scale the period draws it.
function* plainCopy(image: HTMLImageElement, stage: StageSize, layout: number): Generator<void, Copy> {
  const area = areaUnder(image, stage, { x: 0, y: 0, w: stage.width, h: stage.height });
  const scale = Math.min(1, cover(image, stage, ZOOM_START).k * stage.dpr);
  const width = Math.max(1, Math.round(area.w * scale)), height = Math.max(1, Math.round(area.h * scale));
  const strips = yield* inStrips(width, height, (g) => g.drawImage(image, area.x, area.y, area.w, area.h, 0, 0, width, height));
  return { strips, width, height, area, layout };
}

const whole = (canvas: HTMLCanvasElement, area: Rect, layout: number): Copy => ({
  strips: [{ canvas, top: 0, from: 0, to: canvas.height }],
  width: canvas.width,
  height: canvas.height,
  area,
  layout,
});

const EDIT = `contrast(${1 + FULL_CONTRAST / 100}) brightness(${2 ** FULL_EXPOSURE})`;
const EDIT_DIM = `contrast(${1 + FULL_CONTRAST / 100}) brightness(${0.5 * 2 ** FULL_EXPOSURE})`;

// A copy of another, band for band and pixel for pixel, through a filter of colours alone
// (which a band takes the same as the whole).
function* filtered(from: Copy, filter: string, layout: number, after?: (g: CanvasRenderingContext2D) => void): Generator<void, Copy> {
  const strips: Strip[] = [];
  for (const strip of from.strips) {
    const canvas = sized(strip.canvas.width, strip.canvas.height);
    const g = canvas.getContext("2d");
    if (!g) break;
    g.filter = filter;
    g.drawImage(strip.canvas, 0, 0);
    g.filter = "none";
    after?.(g);
    settle(g);
    strips.push({ ...strip, canvas });
    yield;
  }
  return { ...from, strips, layout };
}

// The plain copy's pixels under the band, graded in the ink.
function gradedBand(shelf: Shelf, photo: Photo, plain: Copy, ink: string): Copy {
  const want = areaUnder(photo.image, shelf.stage, shelf.band);
  const sx = plain.width / plain.area.w, sy = plain.height / plain.area.h;
  const clampTo = (v: number, max: number) => Math.min(max, Math.max(0, v));
  const x0 = clampTo(Math.floor((want.x - plain.area.x) * sx), plain.width), x1 = clampTo(Math.ceil((want.x + want.w - plain.area.x) * sx), plain.width);
  const y0 = clampTo(Math.floor((want.y - plain.area.y) * sy), plain.height), y1 = clampTo(Math.ceil((want.y + want.h - plain.area.y) * sy), plain.height);
  const cut = sized(x1 - x0, y1 - y0);
  const g = cut.getContext("2d");
  if (g) drawStrips(g, plain, -x0, -y0, plain.width, plain.height);
  const area = { x: plain.area.x + x0 / sx, y: plain.area.y + y0 / sy, w: cut.width / sx, h: cut.height / sy };
  return whole(gradePhoto(cut, ink), area, shelf.layout);
}

const fresh = (shelf: Shelf, copy: Copy | undefined) => copy !== undefined && copy.layout === shelf.layout;

// What the photo still lacks, first things first.
function lacking(shelf: Shelf, photo: Photo, near: boolean): "ink" | CopyName | null {
  // The plain copy first: it decodes the photo, which the small sample then reads.
  if (!fresh(shelf, photo.copies.plain)) return "plain";
  if (photo.ink === null) return "ink";
  return (near ? NEAR : FAR).find((name) => !fresh(shelf, photo.copies[name])) ?? null;
}

// Makes one thing the photo lacks, in slices; `lacking` asks for the copies others are made
// from first.
function* make(shelf: Shelf, photo: Photo, what: "ink" | CopyName): Generator<void> {
  const layout = shelf.layout;
  const { copies } = photo;
  const { plain, graded } = copies;
  if (what === "ink") {
    photo.ink = dominantInk(photo.image);
    yield;
  } else if (what === "plain") copies.plain = yield* plainCopy(photo.image, shelf.stage, layout);
  else if (!plain || photo.ink === null) return;
  else if (what === "graded") {
    copies.graded = gradedBand(shelf, photo, plain, photo.ink);
    yield;
  } else if (what === "dim")
    copies.dim = yield* filtered(plain, "none", layout, (g) => {
      g.fillStyle = "rgba(0, 0, 0, 0.5)";
      g.fillRect(0, 0, g.canvas.width, g.canvas.height);
    });
  else if (what === "edited") copies.edited = yield* filtered(plain, EDIT_DIM, layout);
  else if (!graded) return;
  else if (what === "gradedEdited") copies.gradedEdited = yield* filtered(graded, EDIT, layout);
  else copies.gradedTurned = yield* filtered(graded, `${EDIT} hue-rotate(${HUE_TURN}deg)`, layout);
}

// The photos in the order they are wanted: the current one, the next, then the rest; a still
// hero never shows another photo.
const wanted = (count: number, current: number, still: boolean) =>
  Array.from({ length: still ? 1 : count }, (_, k) => (current + k) % count);

// Everything the shelf lacks, one slice a step; `current` is read at every step, and
// `settled` is told each time the current photo has become complete.
export function* preparation(shelf: Shelf, current: () => number, still: boolean, settled: () => void): Generator<void> {
  for (;;) {
    const untouched = shelf.untouched.pop();
    if (untouched) {
      touch(untouched);
      yield;
      continue;
    }
    const now = current();
    const order = wanted(shelf.photos.length, now, still);
    const index = order.find((i, k) => lacking(shelf, shelf.photos[i]!, k < 2) !== null);
    if (index === undefined) return;
    const photo = shelf.photos[index]!;
    const near = order.indexOf(index) < 2;
    const what = lacking(shelf, photo, near)!;
    const made = () => (what === "ink" ? photo.ink : photo.copies[what]);
    const before = made();
    yield* make(shelf, photo, what);
    if (index === current() && lacking(shelf, photo, true) === null) settled();
    // Nothing to make it from: never go round for nothing.
    if (made() === before) return;
  }
}

// Lets go of the stage-wide copies that only the current and the next photo keep.
export function keepNear(shelf: Shelf, current: number) {
  const count = shelf.photos.length;
  shelf.photos.forEach((photo, i) => {
    if (i !== current && i !== (current + 1) % count) for (const name of NEAR_ONLY) delete photo.copies[name];
  });
}
