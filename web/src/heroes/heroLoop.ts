// What every hero on the stage shares: motion reduced or not, the stage's size and title
// box, the pointer, images, the frame loop with its visibility and resize handling.
import { HEAVY_FONT } from "./fonts";
import { fallbackBox } from "./layout";
import type { Box, ScenePointer } from "./types";

const MAX_STEP = 0.05;

// Seconds since the previous frame: none for the first frame of a run or after a pause, and
// never more than a short step, so a stalled page does not make the hero jump.
export const frameStep = (now: number, previous: number | null) => (previous === null ? 0 : Math.min(MAX_STEP, (now - previous) / 1000));

// The user's setting, or the system's preference as it is when the hero starts.
export const motionReduced = (reducedMotion: boolean) =>
  reducedMotion || (typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches);

export interface StageSize {
  width: number;
  height: number;
  dpr: number;
}

function stageSize(container: HTMLElement): StageSize {
  return {
    width: Math.max(1, Math.round(container.clientWidth)),
    height: Math.max(1, Math.round(container.clientHeight)),
    dpr: Math.min(2, window.devicePixelRatio || 1),
  };
}

// The title slot's box relative to the container, or the fallback box.
function titleBox(container: HTMLElement, width: number, height: number): Box {
  const slot = container.querySelector<HTMLElement>('[data-slot="stage-title"]');
  if (!slot) return fallbackBox(width, height);
  const outer = container.getBoundingClientRect();
  const inner = slot.getBoundingClientRect();
  return { x: inner.left - outer.left, y: inner.top - outer.top, w: inner.width, h: inner.height };
}

export const newCanvas = () => document.createElement("canvas");

export function sizeCanvas(canvas: HTMLCanvasElement, { width, height, dpr }: StageSize) {
  canvas.width = Math.round(width * dpr);
  canvas.height = Math.round(height * dpr);
}

// The context with one unit a layout pixel.
export function scaled(g: CanvasRenderingContext2D, dpr: number): CanvasRenderingContext2D {
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  return g;
}

// Back to device pixels, fully opaque, normal compositing, no filter, and cleared.
export function resetContext(g: CanvasRenderingContext2D) {
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.globalAlpha = 1;
  g.globalCompositeOperation = "source-over";
  g.filter = "none";
  g.clearRect(0, 0, g.canvas.width, g.canvas.height);
}

// Makes the browser give the canvas its pixels now, leaving it as it was: the first drawing on
// a new canvas costs time in proportion to its size (about 50 ms for a stage's worth here).
export function touch(canvas: HTMLCanvasElement) {
  const g = canvas.getContext("2d");
  if (!g) return;
  g.save();
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillRect(0, 0, 1, 1);
  g.clearRect(0, 0, 1, 1);
  g.restore();
  // Reading a pixel makes it happen now.
  g.getImageData(0, 0, 1, 1);
}

// An image loaded and decoded, or a rejection.
export function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => image.decode().then(() => resolve(image), reject);
    image.onerror = () => reject(new Error(`image ${src} did not load`));
    image.src = src;
  });
}

export interface HeroHooks {
  // Lays the hero out for the stage's size and title box (at the start and on each resize).
  layout(size: StageSize, box: Box): void;
  // Draws one frame; dt is the capped step since the previous one.
  frame(now: number, dt: number): void;
}

export interface HeroLoop {
  pointer: ScenePointer;
  // Lays the hero out once `ready` resolves and the heavy font had its chance, and starts the
  // frames once `drawable` resolves too; a rejected `ready` leaves the hero unstarted and its
  // canvas empty.
  start(ready: Promise<unknown>, hooks: HeroHooks, drawable?: Promise<unknown>): void;
  // Draws once more, for a still hero whose picture changed.
  redraw(): void;
  stop(): void;
  stopped(): boolean;
}

// The frame loop of one hero run on its container. Frames run only while motion is not
// reduced and the document is visible; a still hero draws once, and again after a resize.
export function heroLoop(container: HTMLElement, still: boolean): HeroLoop {
  const pointer: ScenePointer = { x: 0, y: 0, active: false, down: false, clicks: 0 };
  let hooks: HeroHooks | null = null;
  let stopped = false;
  let pending = 0;
  let previous: number | null = null;
  let laidOut: { size: StageSize; box: Box } | null = null;

  function layout() {
    const size = stageSize(container);
    const box = titleBox(container, size.width, size.height);
    laidOut = { size, box };
    hooks!.layout(size, box);
  }
  // The observer also reports the size it starts with, and a stage can change its padding
  // after its size: the layout is made anew whenever the stage or its title slot changed.
  function fits() {
    if (!laidOut) return false;
    const size = stageSize(container);
    const box = titleBox(container, size.width, size.height);
    const was = laidOut.box;
    return (
      size.width === laidOut.size.width &&
      size.height === laidOut.size.height &&
      size.dpr === laidOut.size.dpr &&
      box.x === was.x &&
      box.y === was.y &&
      box.w === was.w &&
      box.h === was.h
    );
  }

  function draw(now: number) {
    pending = 0;
    if (stopped || !hooks) return;
    const dt = frameStep(now, previous);
    previous = now;
    hooks.frame(now, dt);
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
  // Only a mouse holds or steers a hero, and none that stands still.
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
    if (still || stopped || document.visibilityState !== "visible") return;
    previous = null;
    restart();
  };
  const observer = new ResizeObserver(() => {
    if (!hooks || stopped || fits()) return;
    layout();
    restart();
  });

  container.addEventListener("pointermove", onMove);
  container.addEventListener("pointerleave", onLeave);
  container.addEventListener("pointerdown", onDown);
  container.addEventListener("pointerup", onUp);
  document.addEventListener("visibilitychange", onVisibility);

  return {
    pointer,
    start(ready, given, drawable) {
      ready
        .then(async () => {
          // Without the heavy font the word is drawn with whatever font there is.
          if (document.fonts) await document.fonts.load(`900 100px ${HEAVY_FONT}`).catch(() => undefined);
          if (stopped) return;
          hooks = given;
          layout();
          observer.observe(container);
          await drawable;
          if (stopped) return;
          request();
        })
        .catch(() => undefined);
    },
    redraw() {
      if (hooks && !stopped) request();
    },
    stop() {
      stopped = true;
      if (pending) cancelAnimationFrame(pending);
      pending = 0;
      observer.disconnect();
      container.removeEventListener("pointermove", onMove);
      container.removeEventListener("pointerleave", onLeave);
      container.removeEventListener("pointerdown", onDown);
      container.removeEventListener("pointerup", onUp);
      document.removeEventListener("visibilitychange", onVisibility);
    },
    stopped: () => stopped,
  };
}
