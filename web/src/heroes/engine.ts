import { clamp, easeOutBack, ramp } from "./easing";
import { HEAVY_FONT } from "./fonts";
import { fallbackBox, layoutTitle, letterSpacing, type WordMeasure } from "./layout";
import type { Box, FrameContext, LetterOptions, Paint, ScenePointer, TitleGeometry, WordScene } from "./types";


const MAX_STEP = 0.05;
// Inside a hold window the scene creeps on at this fraction of real time.
const HOLD_CREEP = 1 / 10000;

// Seconds since the previous frame: none for the first frame of a run or after a pause, and
// never more than a short step, so a stalled page does not make the scene jump.
export const frameStep = (now: number, previous: number | null) => (previous === null ? 0 : Math.min(MAX_STEP, (now - previous) / 1000));

export function nextSceneTime(scene: Pick<WordScene, "loop" | "still" | "hold">, t: number, dt: number, still: boolean, held: boolean): number {
  if (still) return scene.still;
  if (held && scene.hold) return clamp(t + dt * HOLD_CREEP, scene.hold[0], scene.hold[1]);
  return (t + dt) % scene.loop;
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

const supportsSpacing = (g: CanvasRenderingContext2D) => "letterSpacing" in g;

function setWordFont(g: CanvasRenderingContext2D, size: number, spacing: number) {
  g.font = `900 ${size}px ${HEAVY_FONT}`;
  if (supportsSpacing(g)) g.letterSpacing = `${spacing}px`;
}

// Measures with the canvas; where it has no letter spacing of its own, spacing is added
// after every letter, as a canvas that has it does.
export function canvasMeasure(g: CanvasRenderingContext2D): WordMeasure {
  const native = supportsSpacing(g);
  return {
    advance(text, size, spacing) {
      setWordFont(g, size, spacing);
      const width = g.measureText(text).width;
      return native ? width : width + spacing * text.length;
    },
    ink(text, size, spacing) {
      setWordFont(g, size, spacing);
      const m = g.measureText(text);
      return { ascent: m.actualBoundingBoxAscent, descent: m.actualBoundingBoxDescent };
    },
  };
}

function fillWord(g: CanvasRenderingContext2D, word: string, title: TitleGeometry) {
  const spacing = letterSpacing(title.size);
  setWordFont(g, title.size, spacing);
  g.textAlign = "left";
  g.textBaseline = "alphabetic";
  if (supportsSpacing(g)) g.fillText(word, title.box.x, title.baseline);
  else for (let i = 0; i < word.length; i++) g.fillText(word[i]!, title.edges[i]!, title.baseline);
}

const newCanvas = () => document.createElement("canvas");

function resetContext(g: CanvasRenderingContext2D) {
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.globalAlpha = 1;
  g.globalCompositeOperation = "source-over";
  g.filter = "none";
  g.clearRect(0, 0, g.canvas.width, g.canvas.height);
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`image ${src} did not load`));
    image.src = src;
  });
}

async function loadAssets(assets: Record<string, string> = {}) {
  const entries = await Promise.all(Object.entries(assets).map(async ([name, src]) => [name, await loadImage(src)] as const));
  return Object.fromEntries(entries);
}

// The title slot's box relative to the container, or the fallback box.
function titleBox(container: HTMLElement, width: number, height: number): Box {
  const slot = container.querySelector<HTMLElement>('[data-slot="stage-title"]');
  if (!slot) return fallbackBox(width, height);
  const outer = container.getBoundingClientRect();
  const inner = slot.getBoundingClientRect();
  return { x: inner.left - outer.left, y: inner.top - outer.top, w: inner.width, h: inner.height };
}

// Runs one scene on the canvas, sized to the container, until the returned stop() is called.
export function runWordScene(container: HTMLElement, canvas: HTMLCanvasElement, scene: WordScene, reducedMotion: boolean): () => void {
  const still = reducedMotion || (typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches);
  const g = canvas.getContext("2d");
  if (!g) return () => {};

  const pointer: ScenePointer = { x: 0, y: 0, active: false, down: false, clicks: 0 };
  // The letter scratch, one per part: a canvas drawn from is copied when it is changed again
  // in the same frame.
  const letterScratches: CanvasRenderingContext2D[] = [];
  const measureG = newCanvas().getContext("2d")!;
  const scratches = new Map<string, CanvasRenderingContext2D>();
  let masks: HTMLCanvasElement[] = [];
  let width = 0;
  let height = 0;
  let dpr = 1;
  let title: TitleGeometry | null = null;
  let assets: Record<string, HTMLImageElement> = {};
  let stopped = false;
  let ready = false;
  let pending = 0;
  let previous: number | null = null;
  let t = still ? scene.still : 0;
  const mem: Record<string, unknown> = {};

  const sizeCanvas = (c: HTMLCanvasElement) => {
    c.width = Math.round(width * dpr);
    c.height = Math.round(height * dpr);
  };
  const snap = (x: number) => Math.round(x * dpr) / dpr;
  const scaled = (c: CanvasRenderingContext2D) => {
    c.setTransform(dpr, 0, 0, dpr, 0, 0);
    return c;
  };

  function layout() {
    width = Math.max(1, Math.round(container.clientWidth));
    height = Math.max(1, Math.round(container.clientHeight));
    dpr = Math.min(2, window.devicePixelRatio || 1);
    title = layoutTitle(scene.word, scene.split, titleBox(container, width, height), canvasMeasure(measureG));
    while (letterScratches.length < title.parts.length) letterScratches.push(newCanvas().getContext("2d")!);
    for (const c of [canvas, ...letterScratches.map((l) => l.canvas), ...[...scratches.values()].map((s) => s.canvas)]) sizeCanvas(c);
    masks = title.parts.map((part, index) => {
      const mask = newCanvas();
      sizeCanvas(mask);
      const m = scaled(mask.getContext("2d")!);
      const left = index === 0 ? part.x0 - 60 : part.x0 - 1;
      const right = index === title!.parts.length - 1 ? part.x1 + 60 : part.x1;
      m.beginPath();
      m.rect(left, 0, right - left, height);
      m.clip();
      m.fillStyle = "#ffffff";
      fillWord(m, scene.word, title!);
      return mask;
    });
  }

  interface Rect {
    x: number;
    y: number;
    w: number;
    h: number;
  }
  // A rectangle grown outward to whole device pixels and kept inside the canvas.
  const onPixels = (x0: number, y0: number, x1: number, y1: number): Rect => {
    const left = Math.max(0, Math.floor(x0 * dpr)), top = Math.max(0, Math.floor(y0 * dpr));
    const right = Math.min(Math.round(width * dpr), Math.ceil(x1 * dpr)), bottom = Math.min(Math.round(height * dpr), Math.ceil(y1 * dpr));
    return { x: left / dpr, y: top / dpr, w: Math.max(0, right - left) / dpr, h: Math.max(0, bottom - top) / dpr };
  };
  // Copies the part of the letter canvas that lands in the current clip window; drawing only
  // that much keeps a frame cheap.
  const copyLetters = (from: HTMLCanvasElement, r: Rect) => {
    if (r.w > 0 && r.h > 0) g!.drawImage(from, r.x * dpr, r.y * dpr, r.w * dpr, r.h * dpr, r.x, r.y, r.w, r.h);
  };

  // Draws the part's letters, filled by paint, each rising in and sinking out in turn.
  function letters(partIndex: number, paint: Paint, enterAt: number, exitAt: number, options: LetterOptions = {}) {
    const part = title?.parts[partIndex];
    const mask = masks[partIndex];
    const letterG = letterScratches[partIndex];
    if (!title || !part || !mask || !letterG) return;
    const { top, bottom, edges } = title;
    // The part's ink lies in its columns (with the outer ends' overhang) between the word's
    // ink top and bottom; the letter canvas is only filled and read there.
    const band = onPixels(part.x0 - 60, top - 4, part.x1 + 60, bottom + 4);
    letterG.setTransform(1, 0, 0, 1, 0, 0);
    letterG.globalAlpha = 1;
    letterG.globalCompositeOperation = "source-over";
    letterG.filter = "none";
    letterG.clearRect(band.x * dpr, band.y * dpr, band.w * dpr, band.h * dpr);
    scaled(letterG);
    letterG.save();
    letterG.beginPath();
    letterG.rect(band.x, band.y, band.w, band.h);
    letterG.clip();
    paint(letterG);
    letterG.restore();
    // Keeping only what lies in the mask clears everything outside the image drawn, so it
    // is held to the band as well.
    letterG.save();
    letterG.beginPath();
    letterG.rect(band.x, band.y, band.w, band.h);
    letterG.clip();
    letterG.globalAlpha = 1;
    letterG.globalCompositeOperation = "destination-in";
    letterG.drawImage(mask, band.x * dpr, band.y * dpr, band.w * dpr, band.h * dpr, band.x, band.y, band.w, band.h);
    letterG.restore();

    const d = bottom - top + 10;
    const stagger = options.stagger ?? 0.07;
    const pixel = 1 / dpr;
    for (let k = part.from; k < part.to; k++) {
      if (scene.word[k] === " ") continue;
      const i = k - part.from;
      const phase = letterPhase(t, i, enterAt, exitAt, stagger);
      if (!phase) continue;
      const offset = options.offset?.(i);
      const dx = offset?.x ?? 0;
      const dy = (1 - phase.enter) * d + phase.exit * d + (offset?.y ?? 0);
      // Neighbouring columns meet on a device pixel, so no seam shows between them.
      const left = snap(edges[k]! - (k === part.from ? 60 : 0));
      const right = snap(edges[k + 1]! + (k === part.to - 1 ? 60 : 0));
      const clipTop = top - 40, clipBottom = top + d + 40;
      g!.save();
      g!.beginPath();
      g!.rect(left, clipTop, right - left, clipBottom - clipTop);
      g!.clip();
      g!.translate(dx, dy);
      const cx = (edges[k]! + edges[k + 1]!) / 2;
      const cy = (top + bottom) / 2;
      if (offset?.r) {
        g!.translate(cx, cy);
        g!.rotate(offset.r);
        g!.translate(-cx, -cy);
      }
      // What of the letter canvas lands in the window, one pixel more all round.
      const { x0, y0, x1, y1 } = windowSource({ x0: left, y0: clipTop, x1: right, y1: clipBottom }, dx, dy, offset?.r ?? 0, cx, cy);
      copyLetters(
        letterG.canvas,
        onPixels(
          Math.max(band.x, x0 - pixel),
          Math.max(band.y, y0 - pixel),
          Math.min(band.x + band.w, x1 + pixel),
          Math.min(band.y + band.h, y1 + pixel),
        ),
      );
      g!.restore();
    }
  }

  function scratch(name: string): CanvasRenderingContext2D {
    let s = scratches.get(name);
    if (!s) {
      const c = newCanvas();
      sizeCanvas(c);
      s = c.getContext("2d")!;
      scratches.set(name, s);
    }
    return scaled(s);
  }

  const frame = {
    g,
    w: 0,
    h: 0,
    dpr: 1,
    t,
    now: 0,
    still,
    pointer,
    title: null as unknown as TitleGeometry,
    assets,
    mem,
    letters,
    scratch,
  } satisfies FrameContext;

  function draw(now: number) {
    pending = 0;
    if (stopped || !ready || !title) return;
    const dt = frameStep(now, previous);
    previous = now;
    t = nextSceneTime(scene, t, dt, still, pointer.active);
    resetContext(g!);
    scaled(g!);
    Object.assign(frame, { w: width, h: height, dpr, t, now, title, assets });
    g!.save();
    scene.draw(frame);
    g!.restore();
    if (!still && document.visibilityState === "visible") request();
  }

  const request = () => {
    if (!pending) pending = requestAnimationFrame(draw);
  };
  const restart = () => {
    if (pending) cancelAnimationFrame(pending);
    pending = 0;
    request();
  };

  const at = (event: PointerEvent) => {
    const rect = container.getBoundingClientRect();
    pointer.x = event.clientX - rect.left;
    pointer.y = event.clientY - rect.top;
  };
  const onMove = (event: PointerEvent) => {
    at(event);
    pointer.active = event.pointerType === "mouse" && !still;
  };
  const onLeave = () => {
    pointer.active = false;
    pointer.down = false;
  };
  const onDown = (event: PointerEvent) => {
    at(event);
    pointer.down = true;
    pointer.clicks++;
  };
  const onUp = () => {
    pointer.down = false;
  };
  const onVisibility = () => {
    if (still || document.visibilityState !== "visible") return;
    previous = null;
    restart();
  };
  // The observer also reports the size it starts with, and a stage can change its padding
  // after its size: the layout is made anew whenever the stage or its title slot changed.
  const laidOut = () => {
    const box = titleBox(container, width, height);
    const was = title!.box;
    return (
      Math.max(1, Math.round(container.clientWidth)) === width &&
      Math.max(1, Math.round(container.clientHeight)) === height &&
      box.x === was.x &&
      box.y === was.y &&
      box.w === was.w &&
      box.h === was.h
    );
  };
  const observer = new ResizeObserver(() => {
    if (!ready || stopped || laidOut()) return;
    layout();
    restart();
  });

  container.addEventListener("pointermove", onMove);
  container.addEventListener("pointerleave", onLeave);
  container.addEventListener("pointerdown", onDown);
  container.addEventListener("pointerup", onUp);
  document.addEventListener("visibilitychange", onVisibility);

  loadAssets(scene.assets)
    .then(async (loaded) => {
      assets = loaded;
      // Without the heavy font the word is drawn with whatever font there is.
      if (document.fonts) await document.fonts.load(`900 100px ${HEAVY_FONT}`).catch(() => undefined);
      if (stopped) return;
      ready = true;
      layout();
      observer.observe(container);
      request();
    })
    // A scene whose images do not load never starts; its canvas stays empty.
    .catch(() => undefined);

  return () => {
    stopped = true;
    if (pending) cancelAnimationFrame(pending);
    pending = 0;
    observer.disconnect();
    container.removeEventListener("pointermove", onMove);
    container.removeEventListener("pointerleave", onLeave);
    container.removeEventListener("pointerdown", onDown);
    container.removeEventListener("pointerup", onUp);
    document.removeEventListener("visibilitychange", onVisibility);
  };
}
