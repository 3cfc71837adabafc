import { clamp } from "./easing";
import { heroLoop, loadImage, motionReduced, newCanvas, resetContext, scaled, sizeCanvas, touch, type StageSize } from "./heroLoop";
import { layoutTitle } from "./layout";
import { drawLetters, onPixels, paintLetters } from "./letterColumns";
import { whileVisible } from "./slices";
import type { FrameContext, LetterOptions, Paint, TitleGeometry, WordScene } from "./types";
import { canvasMeasure, wordMask } from "./wordFont";

// Inside a hold window the scene creeps on at this fraction of real time.
const HOLD_CREEP = 1 / 10000;
// How far the outer letters' columns and masks reach beyond the part's ends, for overhangs.
const OVERHANG = 60;

export function nextSceneTime(scene: Pick<WordScene, "loop" | "still" | "hold">, t: number, dt: number, still: boolean, held: boolean): number {
  if (still) return scene.still;
  if (held && scene.hold) return clamp(t + dt * HOLD_CREEP, scene.hold[0], scene.hold[1]);
  return (t + dt) % scene.loop;
}

async function loadAssets(assets: Record<string, string> = {}) {
  const entries = await Promise.all(Object.entries(assets).map(async ([name, src]) => [name, await loadImage(src)] as const));
  return Object.fromEntries(entries);
}

// Runs one scene on the canvas, sized to the container, until the returned stop() is called.
export function runWordScene(container: HTMLElement, canvas: HTMLCanvasElement, scene: WordScene, reducedMotion: boolean): () => void {
  const still = motionReduced(reducedMotion);
  const g = canvas.getContext("2d");
  if (!g) return () => {};

  const loop = heroLoop(container, still);
  // The letter canvases, one per part: a canvas drawn from is copied when it is changed again
  // in the same frame.
  const letterScratches: CanvasRenderingContext2D[] = [];
  const measureG = newCanvas().getContext("2d")!;
  const scratches = new Map<string, CanvasRenderingContext2D>();
  let masks: HTMLCanvasElement[] = [];
  let size: StageSize = { width: 1, height: 1, dpr: 1 };
  let title: TitleGeometry | null = null;
  let assets: Record<string, HTMLImageElement> = {};
  let t = still ? scene.still : 0;
  const mem = scene.memory?.();
  let frame: FrameContext | null = null;

  // The canvases not drawn on since they were sized: each is drawn on once in a slice of its
  // own, and the frames start once they all have been, so that the first frame is as quick as
  // the others. Until then the word's masks are drawn in slices too (each is a stage-sized
  // drawing of the word); once the frames run, a new layout draws them at once.
  let untouched: HTMLCanvasElement[] = [];
  let unmasked: (() => void)[] = [];
  let framing = false;
  let touched: () => void = () => {};
  const drawable = new Promise<void>((resolve) => (touched = resolve));
  const work = whileVisible(function* () {
    for (let next = untouched.pop(); next; next = untouched.pop()) {
      touch(next);
      yield;
    }
    for (let next = unmasked.shift(); next; next = unmasked.shift()) {
      next();
      yield;
    }
    framing = true;
    touched();
  });

  function layout(stage: StageSize, box: TitleGeometry["box"]) {
    size = stage;
    const { height, dpr } = size;
    const laid = layoutTitle(scene.word, scene.split, box, canvasMeasure(measureG));
    title = laid;
    while (letterScratches.length < laid.parts.length) letterScratches.push(newCanvas().getContext("2d")!);
    const sized = [canvas, ...letterScratches.map((l) => l.canvas), ...[...scratches.values()].map((s) => s.canvas)] as HTMLCanvasElement[];
    for (const c of sized) sizeCanvas(c, size);
    untouched = sized;
    work.start();
    // Neighbouring masks overlap by a pixel; the outer ends keep room for overhanging glyphs.
    unmasked = [];
    masks = laid.parts.map((part, index) => {
      const mask = newCanvas();
      sizeCanvas(mask, size);
      const left = index === 0 ? part.x0 - OVERHANG : part.x0 - 1;
      const right = index === laid.parts.length - 1 ? part.x1 + OVERHANG : part.x1;
      const paint = () => wordMask(mask, dpr, height, scene.word, laid, left, right);
      if (framing) paint();
      else unmasked.push(paint);
      return mask;
    });
    frame ??= { g: g!, w: 0, h: 0, dpr: 1, t, now: 0, still, pointer: loop.pointer, title: laid, assets, mem, letters, scratch };
    scene.layout?.(mem, laid);
  }

  // Draws the part's letters, filled by paint, each rising in and sinking out in turn.
  function letters(partIndex: number, paint: Paint, enterAt: number, exitAt: number, options: LetterOptions = {}) {
    const part = title?.parts[partIndex];
    const mask = masks[partIndex];
    const letterG = letterScratches[partIndex];
    if (!title || !part || !mask || !letterG) return;
    const { top, bottom, edges } = title;
    // The part's ink lies in its columns (with the outer ends' overhang) between the word's
    // ink top and bottom; the letter canvas is only filled and read there.
    const band = onPixels(size, part.x0 - OVERHANG, top - 4, part.x1 + OVERHANG, bottom + 4);
    paintLetters(letterG, mask, band, size.dpr, paint);
    const travel = bottom - top + 10;
    drawLetters(g!, letterG.canvas, band, size, {
      word: scene.word,
      from: part.from,
      to: part.to,
      edges,
      top,
      bottom,
      travel,
      clipTop: top - 40,
      clipBottom: top + travel + 40,
      widen: OVERHANG,
      t,
      enterAt,
      exitAt,
      stagger: options.stagger ?? 0.07,
      offset: options.offset,
    });
  }

  function scratch(name: string): CanvasRenderingContext2D {
    let s = scratches.get(name);
    if (!s) {
      const c = newCanvas();
      sizeCanvas(c, size);
      s = c.getContext("2d")!;
      scratches.set(name, s);
    }
    return scaled(s, size.dpr);
  }

  function draw(now: number, dt: number) {
    if (!title || !frame) return;
    t = nextSceneTime(scene, t, dt, still, loop.pointer.active);
    resetContext(g!);
    scaled(g!, size.dpr);
    Object.assign(frame, { w: size.width, h: size.height, dpr: size.dpr, t, now, title, assets });
    g!.save();
    scene.draw(frame);
    g!.restore();
  }

  // A scene whose images do not load never starts; its canvas stays empty.
  loop.start(
    loadAssets(scene.assets).then((loaded) => (assets = loaded)),
    { layout, frame: draw },
    drawable,
  );
  return () => {
    loop.stop();
    work.stop();
  };
}
