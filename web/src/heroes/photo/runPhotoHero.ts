// Lumenframe's photo hero: the featured photos one after another, the word's second part
// brushed with a graded copy of the photo, and the edit's contrast, exposure and hue turn
// shown on an adjustment panel.
import { DISPLAY_FONT } from "../fonts";
import { heroLoop, loadImage, motionReduced, newCanvas, resetContext, scaled, sizeCanvas, type StageSize } from "../heroLoop";
import { layoutTitle } from "../layout";
import { drawLetters, onPixels, paintLetters, type Rect } from "../letterColumns";
import type { Box, TitleGeometry, WordPart } from "../types";
import { canvasMeasure, wordMask } from "../wordFont";
import { dominantInk, gradePhoto, hueRotateColor } from "./grading";
import { HUE_TURN, hueLabel, nextPhotoTime, PERIOD, photoLook, STILL_TIME, type PhotoClock, type PhotoLook } from "./schedule";

const WORD = "LUMENFRAME";
const SPLIT = 5;
// The first photo is graded at once, the others one at a time after it.
const FIRST_GRADING_MS = 1500;
const NEXT_GRADING_MS = 120;
// After a change of photo, the one after it is prepared in the background.
const NEXT_LOOKS_MS = 1000;
const BRUSH_FOLLOW = 0.35;
const PANEL_MIN_WIDTH = 700;
const INK_DARK = "#0a0a0a";
const FULL_CONTRAST = 56;
const FULL_EXPOSURE = 0.6;

type LookName = "dim" | "edited" | "gradedEdited" | "gradedTurned";

interface Photo {
  image: HTMLImageElement;
  ink: string;
  graded: HTMLCanvasElement | null;
  // Copies at the photo's own size, each made on first need and kept only for the current
  // photo and the next: a filter over the whole stage costs far more than a frame may, so
  // the frames blend these instead. dim: at half brightness; edited: at the full contrast
  // and exposure; gradedEdited and gradedTurned: the graded copy with them, before and
  // after the hue turn.
  looks: Partial<Record<LookName, HTMLCanvasElement>>;
}

const graded = (photo: Photo) => (photo.graded ??= gradePhoto(photo.image, photo.ink));

function copyOf(photo: Photo, draw: (g: CanvasRenderingContext2D) => void): HTMLCanvasElement {
  const canvas = newCanvas();
  canvas.width = photo.image.naturalWidth;
  canvas.height = photo.image.naturalHeight;
  const g = canvas.getContext("2d");
  if (g) {
    draw(g);
    // Reading a pixel makes the drawing happen now, in the step that asked for it, and not
    // in the first frame that shows the copy.
    g.getImageData(0, 0, 1, 1);
  }
  return canvas;
}

const EDIT = `contrast(${1 + FULL_CONTRAST / 100}) brightness(${2 ** FULL_EXPOSURE})`;
const LOOKS: Record<LookName, (photo: Photo, g: CanvasRenderingContext2D) => void> = {
  dim(photo, g) {
    g.drawImage(photo.image, 0, 0);
    g.fillStyle = "rgba(0, 0, 0, 0.5)";
    g.fillRect(0, 0, g.canvas.width, g.canvas.height);
  },
  edited(photo, g) {
    g.filter = `contrast(${1 + FULL_CONTRAST / 100}) brightness(${0.5 * 2 ** FULL_EXPOSURE})`;
    g.drawImage(photo.image, 0, 0);
  },
  gradedEdited(photo, g) {
    g.filter = EDIT;
    g.drawImage(graded(photo), 0, 0);
  },
  gradedTurned(photo, g) {
    g.filter = `${EDIT} hue-rotate(${HUE_TURN}deg)`;
    g.drawImage(graded(photo), 0, 0);
  },
};
const look = (photo: Photo, name: LookName) => (photo.looks[name] ??= copyOf(photo, (g) => LOOKS[name](photo, g)));
const LOOK_NAMES = Object.keys(LOOKS) as LookName[];

// Where a photo lies when it covers the stage, centred, at a zoom.
function cover(image: HTMLImageElement, width: number, height: number, zoom: number) {
  const scale = Math.max(width / image.naturalWidth, height / image.naturalHeight) * zoom;
  const w = image.naturalWidth * scale, h = image.naturalHeight * scale;
  return { x: (width - w) / 2, y: (height - h) / 2, w, h };
}
const zoomAt = (t: number) => 1.08 - (0.06 * t) / PERIOD;

async function loadPhotos(sources: readonly string[]): Promise<Photo[]> {
  const settled = await Promise.allSettled(sources.map(loadImage));
  return settled
    .filter((s): s is PromiseFulfilledResult<HTMLImageElement> => s.status === "fulfilled")
    .map((s) => s.value)
    .filter((image) => image.naturalWidth > 0 && image.naturalHeight > 0)
    .map((image) => ({ image, ink: dominantInk(image), graded: null, looks: {} }));
}

// Runs the hero on the canvas, sized to the container, until the returned stop() is called.
export function runPhotoHero(container: HTMLElement, canvas: HTMLCanvasElement, reducedMotion: boolean, sources: readonly string[]): () => void {
  const still = motionReduced(reducedMotion);
  const g = canvas.getContext("2d");
  if (!g) return () => {};
  const loop = heroLoop(container, still);
  const measureG = newCanvas().getContext("2d")!;
  const brushG = newCanvas().getContext("2d")!;
  const editG = newCanvas().getContext("2d")!;
  const layers = [newCanvas().getContext("2d")!, newCanvas().getContext("2d")!];
  let masks: HTMLCanvasElement[] = [];
  let size: StageSize = { width: 1, height: 1, dpr: 1 };
  let title: TitleGeometry | null = null;
  let photos: Photo[] = [];
  let clock: PhotoClock = { t: still ? STILL_TIME : 0, photo: 0 };
  let brush = { x: 0, y: 0 };
  let gradingTimer = 0;
  // The brush mask stands filled from an earlier frame.
  let maskFull = false;

  // In the background, one step at a time: the current photo's and the next one's copies,
  // then the grading of the photos not graded yet. A still hero never shows another photo,
  // nor more than the still frame needs.
  function gradeLater(delay: number) {
    if (still) return;
    gradingTimer = window.setTimeout(() => {
      gradingTimer = 0;
      if (loop.stopped()) return;
      const current = photos[clock.photo]!, next = photos[(clock.photo + 1) % photos.length]!;
      const missing = [current, next].flatMap((photo) => LOOK_NAMES.filter((name) => !photo.looks[name]).map((name) => [photo, name] as const));
      if (missing.length > 0) look(...missing[0]!);
      else {
        const ungraded = photos.find((p) => p.graded === null);
        if (!ungraded) return;
        graded(ungraded);
      }
      gradeLater(NEXT_GRADING_MS);
    }, delay);
  }

  function layout(stage: StageSize, box: Box) {
    size = stage;
    title = layoutTitle(WORD, [SPLIT], box, canvasMeasure(measureG));
    for (const c of [canvas, brushG.canvas, editG.canvas, ...layers.map((l) => l.canvas)]) sizeCanvas(c, size);
    const [first, second] = title.parts as [WordPart, WordPart];
    masks = [
      [first.x0 - 40, first.x1],
      [second.x0 - 2, second.x1 + 38],
    ].map(([x0, x1]) => {
      const mask = newCanvas();
      sizeCanvas(mask, size);
      wordMask(mask, size.dpr, size.height, WORD, title!, x0!, x1!);
      return mask;
    });
    brush = { x: second.x0, y: (title.top + title.bottom) / 2 };
    // Resizing cleared the brush mask.
    maskFull = false;
  }

  // The image (the photo or its graded copy, of the same size) where the photo covers the stage.
  const drawPhoto = (target: CanvasRenderingContext2D, image: CanvasImageSource, photo: Photo, zoom: number) => {
    const at = cover(photo.image, size.width, size.height, zoom);
    target.drawImage(image, at.x, at.y, at.w, at.h);
  };

  // One part's letters, filled by paint, rising and sinking through their windows.
  function letters(index: number, paint: (l: CanvasRenderingContext2D) => void, band: Rect, enterAt: number, exitAt: number) {
    const t0 = title!;
    const part = t0.parts[index]!;
    const layer = layers[index]!;
    paintLetters(layer, masks[index]!, band, size.dpr, paint);
    drawLetters(g!, layer.canvas, band, size, {
      word: WORD,
      from: part.from,
      to: part.to,
      edges: t0.edges,
      top: t0.top,
      bottom: t0.bottom,
      travel: t0.bottom - t0.top + 8,
      clipTop: t0.top - 6,
      clipBottom: t0.bottom + 8,
      widen: 40,
      t: clock.t,
      enterAt,
      exitAt,
      stagger: 0.07,
    });
  }

  function frame(now: number, dt: number) {
    if (!title || photos.length === 0) return;
    const mouse = loop.pointer.active;
    const before = clock.photo;
    clock = nextPhotoTime(clock, dt, still, mouse, photos.length);
    const photo = photos[clock.photo]!;
    if (clock.photo !== before) {
      graded(photo);
      const next = (clock.photo + 1) % photos.length;
      photos.forEach((p, i) => {
        if (i !== clock.photo && i !== next) p.looks = {};
      });
      if (!gradingTimer) gradeLater(NEXT_LOOKS_MS);
    }
    const { t } = clock;
    const shown = photoLook(t, still, mouse, photos.length);
    const { top, bottom, parts } = title;
    const second = parts[1]!;
    const height = bottom - top;
    const zoom = zoomAt(t);
    const accent = hueRotateColor(photo.ink, shown.hue);

    resetContext(g!);
    scaled(g!, size.dpr);
    // The photo at half brightness, then the edit over it: while contrast and exposure
    // rise, the fully edited photo at the share they have risen (the still frame and the
    // time after 5.8 s show it exactly).
    const rise = (shown.contrast / FULL_CONTRAST + shown.exposure / FULL_EXPOSURE) / 2;
    const share = shown.edit * rise;
    if (share < 1) drawPhoto(g!, look(photo, "dim"), photo, zoom);
    if (share > 0) {
      g!.globalAlpha = Math.min(1, share);
      drawPhoto(g!, look(photo, "edited"), photo, zoom);
      g!.globalAlpha = 1;
    }
    if (shown.next > 0) {
      const next = photos[(clock.photo + 1) % photos.length]!;
      g!.globalAlpha = shown.next;
      drawPhoto(g!, look(next, "dim"), next, zoomAt(0));
      g!.globalAlpha = 1;
    }

    // The brush: on its path, or eased towards the mouse; it adds to the mask while it paints.
    const radius = 0.3 * height;
    if (mouse) {
      brush.x += (loop.pointer.x - brush.x) * BRUSH_FOLLOW;
      brush.y += (loop.pointer.y - brush.y) * BRUSH_FOLLOW;
    } else {
      brush = { x: second.x0 + shown.path * (second.x1 - second.x0), y: (top + bottom) / 2 + Math.sin(5 * Math.PI * shown.path) * 0.42 * height };
    }
    scaled(brushG, size.dpr);
    if (t < 0.05) brushG.clearRect(0, 0, size.width, size.height);
    if (shown.fullMask) {
      // Filled once; the letters then take the graded copy without it.
      if (!maskFull) {
        brushG.fillStyle = "#ffffff";
        brushG.fillRect(0, 0, size.width, size.height);
      }
    } else if (shown.painting) {
      brushG.fillStyle = "#ffffff";
      brushG.beginPath();
      brushG.arc(brush.x, brush.y, radius, 0, Math.PI * 2);
      brushG.fill();
    }

    const band = (part: WordPart) => onPixels(size, part.x0 - 40, top - 8, part.x1 + 40, bottom + 8);
    // White letters with a fifth of the photo multiplied into them.
    letters(
      0,
      (l) => {
        l.fillStyle = "#ffffff";
        l.fillRect(0, 0, size.width, size.height);
        l.globalCompositeOperation = "multiply";
        l.globalAlpha = 0.2;
        drawPhoto(l, photo.image, photo, zoom);
      },
      band(parts[0]!),
      0,
      7.8,
    );
    // The graded copy, edited, where the brush has been; near-black elsewhere.
    const secondBand = band(second);
    editG.setTransform(1, 0, 0, 1, 0, 0);
    editG.globalCompositeOperation = "source-over";
    editG.clearRect(secondBand.x * size.dpr, secondBand.y * size.dpr, secondBand.w * size.dpr, secondBand.h * size.dpr);
    scaled(editG, size.dpr);
    editG.save();
    editG.beginPath();
    editG.rect(secondBand.x, secondBand.y, secondBand.w, secondBand.h);
    editG.clip();
    // The same for the letters: the graded copy, then the fully edited one at the share
    // contrast and exposure have risen, then the turned one at the share of the hue turn.
    const turn = shown.hue / HUE_TURN;
    if (rise < 1) drawPhoto(editG, graded(photo), photo, zoom);
    if (rise > 0 && turn < 1) {
      editG.globalAlpha = Math.min(1, rise);
      drawPhoto(editG, look(photo, "gradedEdited"), photo, zoom);
    }
    if (turn > 0) {
      editG.globalAlpha = Math.min(1, turn);
      drawPhoto(editG, look(photo, "gradedTurned"), photo, zoom);
    }
    editG.globalAlpha = 1;
    if (!shown.fullMask) {
      editG.globalCompositeOperation = "destination-in";
      editG.setTransform(1, 0, 0, 1, 0, 0);
      editG.drawImage(brushG.canvas, secondBand.x * size.dpr, secondBand.y * size.dpr, secondBand.w * size.dpr, secondBand.h * size.dpr, secondBand.x * size.dpr, secondBand.y * size.dpr, secondBand.w * size.dpr, secondBand.h * size.dpr);
    }
    editG.restore();
    maskFull = shown.fullMask;
    letters(
      1,
      (l) => {
        l.fillStyle = INK_DARK;
        l.fillRect(0, 0, size.width, size.height);
        l.setTransform(1, 0, 0, 1, 0, 0);
        const b = secondBand, d = size.dpr;
        l.drawImage(editG.canvas, b.x * d, b.y * d, b.w * d, b.h * d, b.x * d, b.y * d, b.w * d, b.h * d);
      },
      secondBand,
      0.6,
      7.95,
    );

    selectionFrame(shown.selection, now, second);
    if (!still) brushRing(brush, radius, accent);
    if (shown.panel > 0 && size.width >= PANEL_MIN_WIDTH) panel(shown, photo.ink, accent, second);
  }

  // The dashed frame round the selected part, its handles and its size.
  function selectionFrame(strength: number, now: number, part: WordPart) {
    if (strength <= 0) return;
    const { top, bottom } = title!;
    const x = part.x0 - 14, y = top - 14, w = part.x1 - part.x0 + 28, h = bottom - top + 28;
    const scale = 1.08 - 0.08 * Math.min(1, strength);
    g!.save();
    g!.globalAlpha = Math.min(1, strength);
    g!.translate(x + w / 2, y + h / 2);
    g!.scale(scale, scale);
    g!.translate(-(x + w / 2), -(y + h / 2));
    g!.lineWidth = 1.5;
    g!.strokeStyle = "#000000";
    g!.strokeRect(x, y, w, h);
    g!.setLineDash([7, 7]);
    g!.lineDashOffset = -((still ? STILL_TIME * 1000 : now) / 1000) * 25;
    g!.strokeStyle = "#ffffff";
    g!.strokeRect(x, y, w, h);
    g!.setLineDash([]);
    for (const [hx, hy] of [
      [x, y],
      [x + w / 2, y],
      [x + w, y],
      [x, y + h],
      [x + w / 2, y + h],
      [x + w, y + h],
    ]) {
      g!.fillStyle = "#ffffff";
      g!.fillRect(hx! - 5, hy! - 5, 10, 10);
      g!.lineWidth = 1;
      g!.strokeStyle = "#000000";
      g!.strokeRect(hx! - 5, hy! - 5, 10, 10);
    }
    const label = `${Math.round(part.x1 - part.x0)} × ${Math.round(bottom - top)}`;
    g!.font = `700 14px ${DISPLAY_FONT}`;
    g!.textBaseline = "middle";
    const width = g!.measureText(label).width + 14;
    g!.fillStyle = "#000000";
    g!.beginPath();
    g!.roundRect(x, y - 34, width, 24, 5);
    g!.fill();
    g!.fillStyle = "#ffffff";
    g!.fillText(label, x + 7, y - 21.5);
    g!.restore();
  }

  function brushRing(at: { x: number; y: number }, radius: number, accent: string) {
    g!.save();
    g!.lineWidth = 2;
    g!.strokeStyle = accent;
    g!.beginPath();
    g!.arc(at.x, at.y, radius, 0, Math.PI * 2);
    g!.stroke();
    g!.strokeStyle = "#ffffff";
    g!.beginPath();
    g!.moveTo(at.x - 7, at.y);
    g!.lineTo(at.x + 7, at.y);
    g!.moveTo(at.x, at.y - 7);
    g!.lineTo(at.x, at.y + 7);
    g!.stroke();
    g!.restore();
  }

  // Contrast, Exposure and Hue with their values and sliders, under the selected part.
  function panel(shown: PhotoLook, ink: string, accent: string, part: WordPart) {
    const width = Math.min(part.x1 - part.x0, 320);
    const x = part.x0;
    const y = title!.bottom + 26 + (1 - shown.panel) * 12;
    const rows = [
      { name: "Contrast", value: `+${Math.round(shown.contrast)}`, knob: 0.5 + shown.contrast / 200 },
      { name: "Exposure", value: `+${shown.exposure.toFixed(1)}`, knob: 0.5 + shown.exposure / 10 },
      { name: "Hue", value: hueLabel(shown.hue), knob: (((shown.hue + 180) % 360) + 360) % 360 / 360 },
    ];
    g!.save();
    g!.globalAlpha = shown.panel;
    g!.font = `700 15px ${DISPLAY_FONT}`;
    g!.textBaseline = "alphabetic";
    rows.forEach((row, i) => {
      const top = y + i * 40;
      g!.fillStyle = "#ffffff";
      g!.textAlign = "left";
      g!.fillText(row.name, x, top + 14);
      g!.textAlign = "right";
      g!.fillText(row.value, x + width, top + 14);
      const track = top + 28;
      const knob = x + row.knob * width;
      if (row.name === "Hue") {
        const rainbow = g!.createLinearGradient(x, 0, x + width, 0);
        for (let k = 0; k <= 6; k++) rainbow.addColorStop(k / 6, hueRotateColor(ink, -180 + 60 * k));
        g!.fillStyle = rainbow;
        g!.fillRect(x, track - 2.5, width, 5);
        g!.fillStyle = "#ffffff";
        g!.beginPath();
        g!.arc(knob, track, 8, 0, Math.PI * 2);
        g!.fill();
        g!.fillStyle = accent;
        g!.beginPath();
        g!.arc(knob, track, 5, 0, Math.PI * 2);
        g!.fill();
      } else {
        g!.fillStyle = "rgba(255, 255, 255, 0.3)";
        g!.fillRect(x, track - 1.5, width, 3);
        g!.fillStyle = accent;
        g!.fillRect(x, track - 1.5, knob - x, 3);
        g!.fillStyle = "#ffffff";
        g!.beginPath();
        g!.arc(knob, track, 7, 0, Math.PI * 2);
        g!.fill();
      }
    });
    g!.restore();
  }

  // Photos that fail are dropped; with none left the hero never starts.
  const ready = loadPhotos(sources).then((loaded) => {
    if (loaded.length === 0) throw new Error("no photo loaded");
    photos = loaded;
    graded(photos[0]!);
    if (!loop.stopped()) gradeLater(FIRST_GRADING_MS);
  });
  loop.start(ready, { layout, frame });
  return () => {
    loop.stop();
    if (gradingTimer) clearTimeout(gradingTimer);
    gradingTimer = 0;
  };
}
