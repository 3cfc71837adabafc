// Lumenframe's photo hero: the featured photos one after another, the word's second part
// brushed with a graded copy of the photo, and the edit's contrast, exposure and hue turn
// shown on an adjustment panel. Its copies of the current and the next photo are made in the
// background, in slices between frames, and only while the page is visible; the stage-wide
// ones are shown as layers under the canvas (backdrop.ts).
import { heroLoop, loadImage, motionReduced, newCanvas } from "../heroLoop";
import { layoutTitle } from "../layout";
import { whileVisible } from "../slices";
import { canvasMeasure } from "../wordFont";
import { backdrop as newBackdrop } from "./backdrop";
import { complete, keepNear, near, newPhoto, preparation, type Photo, type Shelf } from "./copies";
import { drawFrame, layOut, SPLIT, WORD, type PhotoStage } from "./frame";
import { nextPhotoTime, photoLook, STILL_TIME, type PhotoClock } from "./schedule";

const BRUSH_FOLLOW = 0.35;

// Runs the hero on the canvas, sized to the container, until the returned stop() is called.
export function runPhotoHero(container: HTMLElement, canvas: HTMLCanvasElement, reducedMotion: boolean, sources: readonly string[]): () => void {
  const still = motionReduced(reducedMotion);
  const g = canvas.getContext("2d");
  if (!g) return () => {};
  const loop = heroLoop(container, still);
  const measureG = newCanvas().getContext("2d")!;
  const none = { x: 0, y: 0, w: 0, h: 0 };
  const shelf: Shelf = { photos: sources.map(newPhoto), stage: { width: 1, height: 1, dpr: 1 }, bands: [none, none], layout: 0, untouched: [] };
  const backdrop = newBackdrop(container);
  let stage: PhotoStage | null = null;
  let clock: PhotoClock = { t: still ? STILL_TIME : 0, photo: 0 };
  let brush = { x: 0, y: 0 };
  let maskFull = false;
  // A frame has been drawn: a new layout draws one at once, in the same update of the screen,
  // since the layers under the canvas still lie where the old stage had them.
  let drawn = false;

  // The frames start once the first photo's copies are made; a still hero draws again each
  // time they are remade for a new size.
  let firstSettled: () => void = () => {};
  const firstMade = new Promise<void>((resolve) => (firstSettled = resolve));
  const work = whileVisible(() =>
    preparation(shelf, () => clock.photo, still, () => {
      firstSettled();
      if (still) loop.redraw();
    }),
  );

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
    loadNear();
    work.start();
    if (drawn) frame(performance.now(), 0);
  }

  function frame(now: number, dt: number) {
    const { photos } = shelf;
    if (!stage || photos.length === 0) return;
    drawn = true;
    const mouse = loop.pointer.active;
    const before = clock.photo;
    clock = nextPhotoTime(clock, dt, still, mouse, photos.length);
    if (clock.photo !== before) {
      keepNear(shelf, clock.photo, still);
      loadNear();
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
    drawFrame(stage, backdrop, photos[clock.photo]!, next, { t, now, dt, still, shown, brush, maskFull });
    maskFull = shown.fullMask;
  }

  // Only the current and the next photo are loaded, and only until their copies are made. A
  // photo that fails is dropped and the one after it takes its place; with none left the
  // hero never starts, which it does once the current photo is in.
  let loaded: () => void = () => {};
  let failed: (error: Error) => void = () => {};
  const ready = new Promise<void>((resolve, reject) => ((loaded = resolve), (failed = reject)));
  const loading = new Set<Photo>();
  let stopped = false;
  function drop(photo: Photo) {
    const { photos } = shelf;
    const index = photos.indexOf(photo);
    if (index < 0) return;
    photos.splice(index, 1);
    if (index < clock.photo) clock = { ...clock, photo: clock.photo - 1 };
    if (clock.photo >= photos.length) clock = { ...clock, photo: 0 };
    if (photos.length === 0) failed(new Error("no photo loaded"));
    else keepNear(shelf, clock.photo, still);
  }
  function loadNear() {
    const { photos } = shelf;
    if (photos.length === 0) return;
    for (const photo of near(photos.length, clock.photo, still).map((i) => photos[i]!)) {
      if (photo.image || loading.has(photo) || complete(shelf, photo)) continue;
      loading.add(photo);
      const settle = (image: HTMLImageElement | null) => {
        loading.delete(photo);
        if (stopped) return;
        if (!image || image.naturalWidth === 0 || image.naturalHeight === 0) {
          drop(photo);
          loadNear();
          return;
        }
        // Kept only if it is still near (it may have passed while it loaded).
        const index = shelf.photos.indexOf(photo);
        if (!near(shelf.photos.length, clock.photo, still).includes(index)) {
          image.removeAttribute("src");
          return;
        }
        photo.image = image;
        photo.size = { naturalWidth: image.naturalWidth, naturalHeight: image.naturalHeight };
        loadNear();
        work.start();
      };
      loadImage(photo.source).then(settle, () => settle(null));
    }
    const current = photos[clock.photo];
    if (current && (current.image || complete(shelf, current))) loaded();
  }
  if (shelf.photos.length === 0) failed(new Error("no photo"));
  loadNear();
  loop.start(ready, { layout, frame }, firstMade);
  return () => {
    stopped = true;
    loop.stop();
    work.stop();
    backdrop.remove();
    (stage?.ring.canvas as HTMLCanvasElement | undefined)?.remove();
  };
}
