// Lumenframe's photos and the copies its frames blend. A filter over the whole stage costs far
// more than a frame may, so the frames draw copies made beforehand: at the size they are
// drawn (never above the photo's own), of the part of the photo the stage can show, and a
// slice of rows at a time between frames.
import { newCanvas, type StageSize } from "../heroLoop";
import type { Rect } from "../letterColumns";
import { dominantInk, gradePhoto } from "./grading";
import { FULL_CONTRAST, FULL_EXPOSURE, HUE_TURN, PERIOD } from "./schedule";

// The photo's zoom over a period, from its start to its end.
const ZOOM_START = 1.08;
const ZOOM_END = 1.02;
export const zoomAt = (t: number) => ZOOM_START - ((ZOOM_START - ZOOM_END) * t) / PERIOD;

// A slice of a copy covers about this many pixels: well under a millisecond to draw.
const SLICE_PIXELS = 120_000;

// The stage-wide copies: as the photo is, at half brightness, and at the full contrast and
// exposure (at half brightness too). The band copies cover the second part's letters: graded
// in the ink, then with the edit before and after the hue turn.
export type CopyName = "plain" | "dim" | "edited" | "graded" | "gradedEdited" | "gradedTurned";
// The current and the next photo's copies; the others keep only what is costly to remake.
const NEAR: readonly CopyName[] = ["plain", "graded", "gradedEdited", "gradedTurned", "dim", "edited"];
const FAR: readonly CopyName[] = ["plain", "graded", "gradedEdited", "gradedTurned"];
const NEAR_ONLY: readonly CopyName[] = ["dim", "edited"];

export interface Copy {
  canvas: HTMLCanvasElement;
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

// The canvas in bands of rows, each drawn by `paint`, with a slice's end after each.
function* inRows(canvas: HTMLCanvasElement, paint: (g: CanvasRenderingContext2D, y: number, h: number) => void): Generator<void> {
  const g = canvas.getContext("2d");
  if (!g) return;
  const rows = Math.max(8, Math.floor(SLICE_PIXELS / canvas.width));
  for (let y = 0; y < canvas.height; y += rows) {
    const h = Math.min(rows, canvas.height - y);
    g.save();
    g.beginPath();
    g.rect(0, y, canvas.width, h);
    g.clip();
    paint(g, y, h);
    g.restore();
    settle(g);
    yield;
  }
}

// The part of the photo the whole stage shows, at the finest scale the period draws it.
function* plainCopy(image: HTMLImageElement, stage: StageSize, layout: number): Generator<void, Copy> {
  const area = areaUnder(image, stage, { x: 0, y: 0, w: stage.width, h: stage.height });
  const scale = Math.min(1, cover(image, stage, ZOOM_START).k * stage.dpr);
  const canvas = sized(Math.round(area.w * scale), Math.round(area.h * scale));
  yield* inRows(canvas, (g) => g.drawImage(image, area.x, area.y, area.w, area.h, 0, 0, canvas.width, canvas.height));
  return { canvas, area, layout };
}

const EDIT = `contrast(${1 + FULL_CONTRAST / 100}) brightness(${2 ** FULL_EXPOSURE})`;
const EDIT_DIM = `contrast(${1 + FULL_CONTRAST / 100}) brightness(${0.5 * 2 ** FULL_EXPOSURE})`;

// A copy of another, pixel for pixel, through a filter of colours alone (which a band of
// rows takes the same as the whole).
function* filtered(from: Copy, filter: string, layout: number, after?: (g: CanvasRenderingContext2D, y: number, h: number) => void): Generator<void, Copy> {
  const canvas = sized(from.canvas.width, from.canvas.height);
  yield* inRows(canvas, (g, y, h) => {
    g.filter = filter;
    g.drawImage(from.canvas, 0, y, canvas.width, h, 0, y, canvas.width, h);
    g.filter = "none";
    after?.(g, y, h);
  });
  return { canvas, area: from.area, layout };
}

// The plain copy's pixels under the band, graded in the ink.
function gradedBand(shelf: Shelf, photo: Photo, plain: Copy, ink: string): Copy {
  const want = areaUnder(photo.image, shelf.stage, shelf.band);
  const sx = plain.canvas.width / plain.area.w, sy = plain.canvas.height / plain.area.h;
  const clampTo = (v: number, max: number) => Math.min(max, Math.max(0, v));
  const x0 = clampTo(Math.floor((want.x - plain.area.x) * sx), plain.canvas.width), x1 = clampTo(Math.ceil((want.x + want.w - plain.area.x) * sx), plain.canvas.width);
  const y0 = clampTo(Math.floor((want.y - plain.area.y) * sy), plain.canvas.height), y1 = clampTo(Math.ceil((want.y + want.h - plain.area.y) * sy), plain.canvas.height);
  const cut = sized(x1 - x0, y1 - y0);
  cut.getContext("2d")?.drawImage(plain.canvas, x0, y0, cut.width, cut.height, 0, 0, cut.width, cut.height);
  const area = { x: plain.area.x + x0 / sx, y: plain.area.y + y0 / sy, w: cut.width / sx, h: cut.height / sy };
  return { canvas: gradePhoto(cut, ink), area, layout: shelf.layout };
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
    copies.dim = yield* filtered(plain, "none", layout, (g, y, h) => {
      g.fillStyle = "rgba(0, 0, 0, 0.5)";
      g.fillRect(0, y, g.canvas.width, h);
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
