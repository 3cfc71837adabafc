// Glyphmill (icons by agent): the product's own icon comes out at one size after another,
// each on its tile, then as a social card; the word's second part is tiled with it.
import icon from "../../assets/icons/glyphmill.svg";
import { drawLabelChip, roomBelow, solid } from "../drawing";
import { easeOutBack, ramp } from "../easing";
import { DISPLAY_FONT } from "../fonts";
import type { FrameContext, WordScene } from "../types";

const BLUE = "#60A5FA";
const NAVY = "#172335";
const GROUND = "#0a0f18";
const SIZES = [16, 32, 64, 180, 512];
const FIRST = 1.4;
const STEP = 0.45;
const GAP = 22;

interface Memory {
  rasters: Map<number, HTMLCanvasElement>;
}

// The icon drawn at a pixel size, kept for the run.
function raster(f: FrameContext<Memory>, size: number): HTMLCanvasElement {
  const { rasters } = f.mem;
  let canvas = rasters.get(size);
  if (!canvas) {
    canvas = document.createElement("canvas");
    canvas.width = canvas.height = size;
    canvas.getContext("2d")?.drawImage(f.assets.icon!, 0, 0, size, size);
    rasters.set(size, canvas);
  }
  return canvas;
}

// Sizes that have come in (0 to 1 each) and how many are done.
const arrival = (t: number, i: number) => ramp(t, FIRST + STEP * i, FIRST + STEP * i + 0.3);
const sizesDone = (t: number) => SIZES.filter((_, i) => arrival(t, i) >= 1).length;

function tiledIcons(f: FrameContext<Memory>, done: number) {
  const { title } = f;
  const part = title.parts[1]!;
  const height = title.bottom - title.top;
  if (done === 0) return solid(NAVY);
  // The tiles shrink as more sizes are done.
  const tile = Math.max(12, height / (done + 1));
  const image = raster(f, 64);
  return (g: CanvasRenderingContext2D) => {
    solid(BLUE)(g);
    g.globalAlpha = 0.55;
    for (let y = title.top; y < title.bottom; y += tile)
      for (let x = part.x0 - 60; x < part.x1 + 60; x += tile) g.drawImage(image, x + tile * 0.15, y + tile * 0.15, tile * 0.7, tile * 0.7);
    g.globalAlpha = 1;
  };
}

const inside = (f: FrameContext<Memory>, x: number, y: number, w: number, h: number) =>
  f.pointer.active && f.pointer.x >= x && f.pointer.x < x + w && f.pointer.y >= y && f.pointer.y < y + h;

// The row of tiles, one per size, and the social card after them.
function tiles(f: FrameContext<Memory>, leave: number) {
  const { g, t, title } = f;
  const tile = Math.min(92, roomBelow(title) - 58);
  const top = title.bottom + 24;
  let x = title.box.x;
  g.save();
  SIZES.forEach((size, i) => {
    const shown = arrival(t, i);
    if (shown <= 0) {
      x += tile + GAP;
      return;
    }
    const hover = inside(f, x, top, tile, tile);
    g.save();
    g.globalAlpha = Math.min(1, shown) * leave;
    g.translate(x + tile / 2, top + tile / 2);
    const pop = easeOutBack(shown);
    g.scale(pop, pop);
    g.beginPath();
    g.roundRect(-tile / 2, -tile / 2, tile, tile, 12);
    g.fillStyle = NAVY;
    g.fill();
    // In proportion to its pixel size, from a quarter of the tile for 16 px to nearly all of
    // it for 512 px; the small sizes keep their pixels.
    const drawn = (tile - 12) * (0.25 + (0.75 * Math.log2(size / 16)) / 5) * (hover ? 1.15 : 1);
    g.imageSmoothingEnabled = size > 32;
    g.drawImage(raster(f, size), -drawn / 2, -drawn / 2, drawn, drawn);
    g.restore();
    g.save();
    g.globalAlpha = Math.min(1, shown) * leave;
    g.font = `600 14px ${DISPLAY_FONT}`;
    g.textAlign = "center";
    g.textBaseline = "top";
    g.fillStyle = hover ? BLUE : "rgba(255, 255, 255, 0.7)";
    g.fillText(`${size} px`, x + tile / 2, top + tile + 8);
    g.restore();
    x += tile + GAP;
  });

  const card = ramp(t, FIRST + STEP * SIZES.length, FIRST + STEP * SIZES.length + 0.3);
  if (card > 0) {
    const width = (tile * 1200) / 630;
    g.globalAlpha = card * leave;
    g.beginPath();
    g.roundRect(x, top, width, tile, 10);
    g.fillStyle = NAVY;
    g.fill();
    const mark = tile * 0.42;
    g.drawImage(raster(f, 64), x + 12, top + (tile - mark) / 2, mark, mark);
    g.fillStyle = "#ffffff";
    g.font = `800 ${Math.max(10, tile * 0.2)}px ${DISPLAY_FONT}`;
    g.textBaseline = "middle";
    g.fillText("Glyphmill", x + 20 + mark, top + tile / 2);
    g.font = `600 14px ${DISPLAY_FONT}`;
    g.textAlign = "center";
    g.textBaseline = "top";
    g.fillStyle = "rgba(255, 255, 255, 0.7)";
    g.fillText("1200 × 630", x + width / 2, top + tile + 8);
  }
  g.restore();
}

export const glyphmill: WordScene<Memory> = {
  word: "GLYPHMILL",
  split: [5],
  loop: 9,
  still: 6,
  assets: { icon },
  memory: () => ({ rasters: new Map() }),
  draw(f) {
    const { g, w, h, t, title } = f;
    g.fillStyle = GROUND;
    g.fillRect(0, 0, w, h);
    const leave = 1 - ramp(t, 7.3, 7.6);
    f.letters(0, solid("#ffffff"), 0, 7.7);
    f.letters(1, tiledIcons(f, t < 7.3 ? sizesDone(t) : 0), 0.5, 7.85);
    if (roomBelow(title) >= 150) tiles(f, leave);
    const chip = ramp(t, 4.3, 4.6) * leave;
    if (chip > 0) {
      g.save();
      g.globalAlpha = chip;
      drawLabelChip(g, title.parts[1]!.x0, title.top - 58, "Runs on Dotwright", BLUE, "#0a0a0a");
      g.restore();
    }
  },
};
