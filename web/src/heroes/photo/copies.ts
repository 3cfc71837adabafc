// Lumenframe's photos and the copies its frames blend. A filter over the whole stage costs far
// more than a frame may, so the frames show copies made beforehand: at the size they are
// drawn (never above the photo's own), of the part of the photo the stage can show, and a
// band of rows at a time between frames. Each band is a canvas of its own: the first drawing
// on a new canvas costs the browser time in proportion to its size (about 50 ms for a stage's
// worth here), and a band's share fits in one slice. Only the current and the next photo
// have copies; each is drawn straight from the photo, whose decoded pixels the browser keeps
// from the first band on, and the photo is let go of once its copies are made.
import { newCanvas, touch, type StageSize } from "../heroLoop";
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

// The stage-wide copies (shown under the canvas): at half brightness, and at the full
// contrast and exposure (at half brightness too). The band copies: the first part's letters
// as the photo is, and the second part's graded in the ink, then with the edit before and
// after the hue turn.
export type CopyName = "dim" | "edited" | "plainBand" | "graded" | "gradedEdited" | "gradedTurned";
// In the order they are made: the first decodes the photo, and the graded ones are made from
// the graded band.
const MADE: readonly CopyName[] = ["dim", "plainBand", "graded", "gradedEdited", "gradedTurned", "edited"];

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
  // The layout it was made for; a copy of an earlier layout is still drawn until remade,
  // enlarged where it would not cover what it is drawn over.
  layout: number;
}

// A photo's own size in pixels.
export type Sized = Pick<HTMLImageElement, "naturalWidth" | "naturalHeight">;

export interface Photo {
  source: string;
  // Loaded only while the photo is near (the current or the next) and lacks copies: a decoded
  // photo is the largest thing the hero could hold, and the browser keeps its pixels for as
  // long as the photo is loaded.
  image: HTMLImageElement | null;
  // Known from the first load on.
  size: Sized;
  ink: string | null;
  copies: Partial<Record<CopyName, Copy>>;
}

export interface Shelf {
  photos: Photo[];
  stage: StageSize;
  // The two parts' letters, in layout pixels.
  bands: [Rect, Rect];
  layout: number;
  // The stage's canvases not drawn on since they were sized: each is drawn on once in a slice
  // of its own, before the first frame has to.
  untouched: HTMLCanvasElement[];
}

export const newPhoto = (source: string): Photo => ({ source, image: null, size: { naturalWidth: 0, naturalHeight: 0 }, ink: null, copies: {} });

function cover(image: Sized, stage: StageSize, zoom: number) {
  const k = Math.max(stage.width / image.naturalWidth, stage.height / image.naturalHeight) * zoom;
  return { k, x: (stage.width - image.naturalWidth * k) / 2, y: (stage.height - image.naturalHeight * k) / 2 };
}

// Where a part of the photo lies when the photo covers the stage, centred, at a zoom.
export function placed(image: Sized, area: Rect, stage: StageSize, zoom: number): Rect {
  const { k, x, y } = cover(image, stage, zoom);
  return { x: x + area.x * k, y: y + area.y * k, w: area.w * k, h: area.h * k };
}

// The zoom, no less than `zoom`, at which a part of the photo covers the stage: a copy made
// for a smaller stage shows too little of the photo for a larger one, and is drawn larger
// until it is made again. The photo lies centred at every zoom, so the part must hold the
// photo's centre.
export function coveringZoom(image: Sized, area: Rect, stage: StageSize, zoom: number): number {
  const k = cover(image, stage, 1).k;
  const cx = image.naturalWidth / 2, cy = image.naturalHeight / 2;
  const reach = [cx - area.x, area.x + area.w - cx, cy - area.y, area.y + area.h - cy];
  if (reach.some((r) => r <= 0)) return zoom;
  const half = [stage.width / 2, stage.width / 2, stage.height / 2, stage.height / 2];
  return Math.max(zoom, ...reach.map((r, i) => half[i]! / (r * k)));
}

// Where a copy at `at` is drawn to cover `target`: where it is if it does, else enlarged about
// the target's centre and moved as little as it takes.
export function covering(at: Rect, target: Rect): Rect {
  const k = Math.max(1, target.w / at.w, target.h / at.h);
  const w = at.w * k, h = at.h * k;
  const cx = target.x + target.w / 2, cy = target.y + target.h / 2;
  const x = Math.min(target.x, Math.max(target.x + target.w - w, cx + (at.x - cx) * k));
  const y = Math.min(target.y, Math.max(target.y + target.h - h, cy + (at.y - cy) * k));
  return { x, y, w, h };
}

// The part of the photo a rectangle of the stage shows at any zoom of the period, in whole
// pixels with two to spare for smoothing.
function areaUnder(image: Sized, stage: StageSize, rect: Rect): Rect {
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
const settle = (g: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D) => g.getImageData(0, 0, 1, 1);

// A 2D context on the page's thread, of a canvas element or of an offscreen one.
type Paint = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

// A band's pixels on a canvas that the page shows as they are: a 2D canvas in the document is
// copied out to the compositor again at every frame (about 0.1 ms a band and a frame, measured
// in Chromium), a bitmap canvas only when it is given a new bitmap. Where the browser has
// neither, the band is drawn on a 2D canvas.
interface Band {
  g: Paint;
  done(): HTMLCanvasElement;
}

function band(width: number, height: number): Band | null {
  const view = sized(width, height);
  const bitmaps = typeof OffscreenCanvas === "function" ? view.getContext("bitmaprenderer") : null;
  const surface = bitmaps ? new OffscreenCanvas(view.width, view.height) : view;
  const g = surface.getContext("2d") as Paint | null;
  if (!g) return null;
  return {
    g,
    done() {
      if (bitmaps && surface instanceof OffscreenCanvas) bitmaps.transferFromImageBitmap(surface.transferToImageBitmap());
      return view;
    },
  };
}

// A copy of width x height in bands, each drawn by `paint` in the copy's own rows (the
// band's canvas moved up to its top), with a slice's end after each.
function* inStrips(width: number, height: number, paint: (g: Paint) => void): Generator<void, Strip[]> {
  const strips: Strip[] = [];
  const rows = Math.max(8, Math.floor(SLICE_PIXELS / width));
  for (let from = 0; from < height; from += rows) {
    const to = Math.min(height, from + rows);
    const top = Math.max(0, from - OVERLAP);
    const b = band(width, Math.min(height, to + OVERLAP) - top);
    if (!b) return strips;
    b.g.translate(0, -top);
    paint(b.g);
    settle(b.g);
    strips.push({ canvas: b.done(), top, from, to });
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

// The part of the photo the whole stage shows, at the finest scale the period draws it: the
// grid every copy's pixels lie on.
interface Grid {
  area: Rect;
  width: number;
  height: number;
}

function gridOf(image: HTMLImageElement, stage: StageSize): Grid {
  const area = areaUnder(image, stage, { x: 0, y: 0, w: stage.width, h: stage.height });
  const scale = Math.min(1, cover(image, stage, ZOOM_START).k * stage.dpr);
  return { area, width: Math.max(1, Math.round(area.w * scale)), height: Math.max(1, Math.round(area.h * scale)) };
}

const paintGrid = (g: Paint, image: HTMLImageElement, { area, width, height }: Grid) =>
  g.drawImage(image, area.x, area.y, area.w, area.h, 0, 0, width, height);

const whole = (canvas: HTMLCanvasElement, area: Rect, layout: number): Copy => ({
  strips: [{ canvas, top: 0, from: 0, to: canvas.height }],
  width: canvas.width,
  height: canvas.height,
  area,
  layout,
});

const EDIT = `contrast(${1 + FULL_CONTRAST / 100}) brightness(${2 ** FULL_EXPOSURE})`;
const EDIT_DIM = `contrast(${1 + FULL_CONTRAST / 100}) brightness(${0.5 * 2 ** FULL_EXPOSURE})`;

// A stage-wide copy in bands, the photo drawn through `filter` (colours alone), then `after`.
function* stageCopy(image: HTMLImageElement, grid: Grid, layout: number, filter: string, after?: (g: Paint) => void): Generator<void, Copy> {
  const strips = yield* inStrips(grid.width, grid.height, (g) => {
    g.filter = filter;
    paintGrid(g, image, grid);
    g.filter = "none";
    after?.(g);
  });
  return { strips, width: grid.width, height: grid.height, area: grid.area, layout };
}

// Half brightness over the whole band.
const darken = (g: Paint) => {
  g.save();
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillStyle = "rgba(0, 0, 0, 0.5)";
  g.fillRect(0, 0, g.canvas.width, g.canvas.height);
  g.restore();
};

// A copy of another through a filter of colours alone.
function filteredBand(from: Copy, filter: string, layout: number): Copy {
  const source = from.strips[0]!.canvas;
  const canvas = sized(source.width, source.height);
  const g = canvas.getContext("2d");
  if (g) {
    g.filter = filter;
    g.drawImage(source, 0, 0);
    g.filter = "none";
    settle(g);
  }
  return whole(canvas, from.area, layout);
}

// The grid's pixels under a band, cut on the grid's own pixels.
function bandCopy(shelf: Shelf, image: HTMLImageElement, band: Rect): Copy {
  const grid = gridOf(image, shelf.stage);
  const want = areaUnder(image, shelf.stage, band);
  const sx = grid.width / grid.area.w, sy = grid.height / grid.area.h;
  const clampTo = (v: number, max: number) => Math.min(max, Math.max(0, v));
  const x0 = clampTo(Math.floor((want.x - grid.area.x) * sx), grid.width), x1 = clampTo(Math.ceil((want.x + want.w - grid.area.x) * sx), grid.width);
  const y0 = clampTo(Math.floor((want.y - grid.area.y) * sy), grid.height), y1 = clampTo(Math.ceil((want.y + want.h - grid.area.y) * sy), grid.height);
  const cut = sized(x1 - x0, y1 - y0);
  const g = cut.getContext("2d");
  if (g) {
    g.translate(-x0, -y0);
    paintGrid(g, image, grid);
    settle(g);
  }
  const area = { x: grid.area.x + x0 / sx, y: grid.area.y + y0 / sy, w: cut.width / sx, h: cut.height / sy };
  return whole(cut, area, shelf.layout);
}

const fresh = (shelf: Shelf, copy: Copy | undefined) => copy !== undefined && copy.layout === shelf.layout;

// What the photo still lacks, first things first.
function lacking(shelf: Shelf, photo: Photo): "ink" | CopyName | null {
  // The first copy decodes the photo, which the small sample then reads.
  if (!fresh(shelf, photo.copies.dim)) return "dim";
  if (photo.ink === null) return "ink";
  return MADE.find((name) => !fresh(shelf, photo.copies[name])) ?? null;
}

// Makes one thing the photo lacks, in slices; `lacking` asks for the copies others are made
// from first.
function* make(shelf: Shelf, photo: Photo, what: "ink" | CopyName): Generator<void> {
  const layout = shelf.layout;
  const { copies } = photo;
  const image = photo.image!;
  const { graded } = copies;
  if (what === "ink") {
    photo.ink = dominantInk(image);
    yield;
  } else if (what === "dim") copies.dim = yield* stageCopy(image, gridOf(image, shelf.stage), layout, "none", darken);
  else if (what === "edited") copies.edited = yield* stageCopy(image, gridOf(image, shelf.stage), layout, EDIT_DIM);
  else if (what === "plainBand") {
    copies.plainBand = bandCopy(shelf, image, shelf.bands[0]);
    yield;
  } else if (photo.ink === null) return;
  else if (what === "graded") {
    const cut = bandCopy(shelf, image, shelf.bands[1]);
    copies.graded = whole(gradePhoto(cut.strips[0]!.canvas, photo.ink), cut.area, layout);
    yield;
  } else if (!graded) return;
  else if (what === "gradedEdited") {
    copies.gradedEdited = filteredBand(graded, EDIT, layout);
    yield;
  } else {
    copies.gradedTurned = filteredBand(graded, `${EDIT} hue-rotate(${HUE_TURN}deg)`, layout);
    yield;
  }
}

// Whether the photo has every copy for the stage as it is laid out now.
export const complete = (shelf: Shelf, photo: Photo) => lacking(shelf, photo) === null;

// Lets go of the loaded photo: without its source the element gives up the browser's
// decoded pixels now, not whenever it is collected.
function unload(photo: Photo) {
  photo.image?.removeAttribute("src");
  photo.image = null;
}

// The photos that have copies: the current one and the next; a still hero never shows
// another photo.
export const near = (count: number, current: number, still: boolean) => (still || count < 2 ? [current] : [current, (current + 1) % count]);

// Everything the current and the next photo lack, one slice a step; `current` is read at
// every step, and `settled` is told each time the current photo has become complete.
export function* preparation(shelf: Shelf, current: () => number, still: boolean, settled: () => void): Generator<void> {
  for (;;) {
    const untouched = shelf.untouched.pop();
    if (untouched) {
      touch(untouched);
      yield;
      continue;
    }
    const now = current();
    // A photo still loading is gone on with once it has loaded.
    const index = near(shelf.photos.length, now, still).find((i) => shelf.photos[i]!.image && lacking(shelf, shelf.photos[i]!) !== null);
    if (index === undefined) return;
    const photo = shelf.photos[index]!;
    const what = lacking(shelf, photo)!;
    const made = () => (what === "ink" ? photo.ink : photo.copies[what]);
    const before = made();
    // A photo let go of between two slices (it is no longer near) is not drawn from again:
    // its element holds no pixels any more.
    const image = photo.image;
    for (const _ of make(shelf, photo, what)) {
      yield;
      if (photo.image !== image) break;
    }
    if (photo.image !== image) continue;
    if (complete(shelf, photo)) {
      // The copies are all the frames draw; a new layout loads the photo again.
      unload(photo);
      if (index === current()) settled();
    }
    // Nothing to make it from: never go round for nothing.
    if (made() === before) return;
  }
}

// Lets go of the copies of every photo but the current and the next, and of the photo if it
// is loaded; their inks stay.
export function keepNear(shelf: Shelf, current: number, still: boolean) {
  const keep = near(shelf.photos.length, current, still);
  shelf.photos.forEach((photo, i) => {
    if (keep.includes(i)) return;
    photo.copies = {};
    unload(photo);
  });
}
