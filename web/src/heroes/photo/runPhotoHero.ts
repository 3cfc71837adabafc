// Lumenframe's photo hero: the featured photos one after another, the word's second part
// brushed with a graded copy of the photo, and the edit's contrast, exposure and hue turn
// shown on an adjustment panel. Its copies of the current and the next photo are made in the
// background, in slices between frames, and only while the page is visible; the stage-wide
// ones are shown as layers under the canvas (backdrop.ts).
import { heroLoop, loadImage, motionReduced, newCanvas } from "../heroLoop";
import { layoutTitle } from "../layout";
import { canvasMeasure } from "../wordFont";
import { backdrop as newBackdrop } from "./backdrop";
import { keepNear, newPhoto, preparation, type Photo, type Shelf } from "./copies";
import { drawFrame, layOut, SPLIT, WORD, type PhotoStage } from "./frame";
import { nextPhotoTime, photoLook, STILL_TIME, type PhotoClock } from "./schedule";
import { slicer } from "./slices";

const BRUSH_FOLLOW = 0.35;

async function loadPhotos(sources: readonly string[]): Promise<Photo[]> {
  const settled = await Promise.allSettled(sources.map(loadImage));
  return settled
    .filter((s): s is PromiseFulfilledResult<HTMLImageElement> => s.status === "fulfilled")
    .map((s) => s.value)
    .filter((image) => image.naturalWidth > 0 && image.naturalHeight > 0)
    .map(newPhoto);
}

const visible = () => document.visibilityState === "visible";

// Runs the hero on the canvas, sized to the container, until the returned stop() is called.
export function runPhotoHero(container: HTMLElement, canvas: HTMLCanvasElement, reducedMotion: boolean, sources: readonly string[]): () => void {
  const still = motionReduced(reducedMotion);
  const g = canvas.getContext("2d");
  if (!g) return () => {};
  const loop = heroLoop(container, still);
  const measureG = newCanvas().getContext("2d")!;
  const none = { x: 0, y: 0, w: 0, h: 0 };
  const shelf: Shelf = { photos: [], stage: { width: 1, height: 1, dpr: 1 }, bands: [none, none], layout: 0, untouched: [] };
  const backdrop = newBackdrop(container);
  let stage: PhotoStage | null = null;
  let clock: PhotoClock = { t: still ? STILL_TIME : 0, photo: 0 };
  let brush = { x: 0, y: 0 };
  let maskFull = false;

  // The frames start once the first photo's copies are made; a still hero draws again each
  // time they are remade for a new size.
  let firstSettled: () => void = () => {};
  const firstMade = new Promise<void>((resolve) => (firstSettled = resolve));
  const work = slicer(
    () =>
      preparation(shelf, () => clock.photo, still, () => {
        firstSettled();
        if (still) loop.redraw();
      }),
    { canRun: visible },
  );
  const onVisibility = () => {
    if (visible()) work.start();
  };
  document.addEventListener("visibilitychange", onVisibility);

  function layout(size: PhotoStage["size"], box: PhotoStage["title"]["box"]) {
    stage = layOut(g!, size, layoutTitle(WORD, [SPLIT], box, canvasMeasure(measureG)), stage);
    const ring = stage.ring.canvas as HTMLCanvasElement;
    if (!still && !ring.isConnected) {
      ring.className = "stage__ring";
      ring.setAttribute("aria-hidden", "true");
      canvas.after(ring);
    }
    const second = stage.parts[1];
    const { brushG, editG, layers } = stage;
    const untouched = [g!, brushG, editG, ...layers].map((c) => c.canvas as HTMLCanvasElement);
    Object.assign(shelf, { stage: size, bands: stage.bands, layout: shelf.layout + 1, untouched });
    brush = { x: second.x0, y: (stage.title.top + stage.title.bottom) / 2 };
    // Resizing cleared the brush mask.
    maskFull = false;
    work.start();
  }

  function frame(now: number, dt: number) {
    const { photos } = shelf;
    if (!stage || photos.length === 0) return;
    const mouse = loop.pointer.active;
    const before = clock.photo;
    clock = nextPhotoTime(clock, dt, still, mouse, photos.length);
    if (clock.photo !== before) {
      keepNear(shelf, clock.photo, still);
      work.start();
    }
    const { t } = clock;
    const shown = photoLook(t, still, mouse, photos.length);
    const { title, parts } = stage;
    const second = parts[1];
    const height = title.bottom - title.top;
    // The brush: on its path, or eased towards the mouse.
    if (mouse) {
      brush.x += (loop.pointer.x - brush.x) * BRUSH_FOLLOW;
      brush.y += (loop.pointer.y - brush.y) * BRUSH_FOLLOW;
    } else {
      brush = { x: second.x0 + shown.path * (second.x1 - second.x0), y: (title.top + title.bottom) / 2 + Math.sin(5 * Math.PI * shown.path) * 0.42 * height };
    }
    const next = photos.length > 1 ? photos[(clock.photo + 1) % photos.length]! : null;
    drawFrame(stage, backdrop, photos[clock.photo]!, next, { t, now, still, shown, brush, maskFull });
    maskFull = shown.fullMask;
  }

  // Photos that fail are dropped; with none left the hero never starts.
  const ready = loadPhotos(sources).then((loaded) => {
    if (loaded.length === 0) throw new Error("no photo loaded");
    shelf.photos = loaded;
  });
  loop.start(ready, { layout, frame }, firstMade);
  return () => {
    loop.stop();
    work.stop();
    backdrop.remove();
    (stage?.ring.canvas as HTMLCanvasElement | undefined)?.remove();
    document.removeEventListener("visibilitychange", onVisibility);
  };
}
