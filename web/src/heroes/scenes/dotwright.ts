// Dotwright (pixel canvas): the second part of the word is a grid of cells painted from the
// illustration, by pencil and then by fill; below it a sprite plays with its onion skin.
import portrait from "../../assets/dotwright-portrait.png";
import sprites from "../../assets/dotwright-sprites.png";
import { drawLabelChip, roomBelow, sceneClock } from "../drawing";
import { easeOutBack, ramp } from "../easing";
import type { FrameContext, WordScene } from "../types";

const CELL = 11;
const INK = "#0d0a17";
const GROUND = "#1b1530";
const FRAME_MS = 125;

interface Grid {
  key: string;
  cols: number;
  rows: number;
  x0: number;
  y0: number;
  colours: string[];
  // Cell indices in the order the pencil paints them: rows alternate direction.
  order: number[];
}
interface Memory {
  grid: Grid | null;
  lastT: number;
  painted: Set<number>;
  // The backdrop scratch holds this layout's backdrop.
  backdropDrawn: boolean;
}

// The cells' colours: a region of the illustration resampled to one pixel a cell.
function gridOf(f: FrameContext<Memory>): Grid {
  const { mem } = f;
  const { title } = f;
  const part = title.parts[1]!;
  const cols = Math.max(1, Math.ceil((part.x1 - part.x0) / CELL));
  const rows = Math.max(1, Math.ceil((title.bottom - title.top) / CELL));
  const key = `${cols}x${rows}:${part.x0}:${title.top}`;
  if (mem.grid?.key === key) return mem.grid;

  const image = f.assets.portrait!;
  const sw = image.naturalWidth * 0.78;
  const sh = Math.min((sw * rows) / cols, image.naturalHeight / 2);
  const sample = document.createElement("canvas");
  sample.width = cols;
  sample.height = rows;
  const s = sample.getContext("2d", { willReadFrequently: true })!;
  s.imageSmoothingEnabled = false;
  s.drawImage(image, image.naturalWidth * 0.18, image.naturalHeight * 0.12, sw, sh, 0, 0, cols, rows);
  const data = s.getImageData(0, 0, cols, rows).data;
  const colours = Array.from({ length: cols * rows }, (_, i) => `rgb(${data[i * 4]}, ${data[i * 4 + 1]}, ${data[i * 4 + 2]})`);
  const order: number[] = [];
  for (let r = 0; r < rows; r++) for (let c = 0; c < cols; c++) order.push(r * cols + (r % 2 === 0 ? c : cols - 1 - c));
  mem.grid = { key, cols, rows, x0: part.x0, y0: title.top, colours, order };
  return mem.grid;
}

const cellAt = (grid: Grid, x: number, y: number) => {
  const c = Math.floor((x - grid.x0) / CELL), r = Math.floor((y - grid.y0) / CELL);
  return c >= 0 && r >= 0 && c < grid.cols && r < grid.rows ? { c, r } : null;
};

// Which cells are painted at this moment, and the one outlined.
function paintState(f: FrameContext<Memory>, grid: Grid) {
  const { mem } = f;
  const { t, pointer } = f;
  if (t < mem.lastT) mem.painted = new Set();
  mem.lastT = t;
  const { painted } = mem;
  let outlined: number | null = null;
  const count = grid.cols * grid.rows;

  if (pointer.active) {
    const under = cellAt(grid, pointer.x, pointer.y);
    if (under) {
      outlined = under.r * grid.cols + under.c;
      for (let dr = -1; dr <= 1; dr++)
        for (let dc = -1; dc <= 1; dc++) {
          const r = under.r + dr, c = under.c + dc;
          if (r >= 0 && c >= 0 && r < grid.rows && c < grid.cols) painted.add(r * grid.cols + c);
        }
    }
  }
  if (t >= 4.6) return { all: true, painted, outlined };

  const shown = new Set(painted);
  const pencil = Math.floor(0.42 * count * ramp(t, 1.3, 3.6));
  for (let i = 0; i < pencil; i++) shown.add(grid.order[i]!);
  if (pencil > 0 && t < 3.6 && outlined === null) outlined = grid.order[pencil - 1]!;
  if (t >= 3.8) {
    const cc = (grid.cols - 1) / 2, cr = (grid.rows - 1) / 2;
    const radius = ramp(t, 3.8, 4.6) * Math.hypot(cc + 1, cr + 1);
    for (let r = 0; r < grid.rows; r++)
      for (let c = 0; c < grid.cols; c++) if (Math.hypot(c - cc, r - cr) <= radius) shown.add(r * grid.cols + c);
  }
  return { all: false, painted: shown, outlined };
}

function paintCells(f: FrameContext<Memory>, grid: Grid) {
  const state = paintState(f, grid);
  return (g: CanvasRenderingContext2D) => {
    g.fillStyle = GROUND;
    g.fillRect(0, 0, f.w, f.h);
    for (let i = 0; i < grid.colours.length; i++) {
      if (!state.all && !state.painted.has(i)) continue;
      g.fillStyle = grid.colours[i]!;
      g.fillRect(grid.x0 + (i % grid.cols) * CELL, grid.y0 + Math.floor(i / grid.cols) * CELL, CELL - 1, CELL - 1);
    }
    if (state.outlined !== null) {
      g.strokeStyle = "#ffffff";
      g.lineWidth = 2;
      g.strokeRect(grid.x0 + (state.outlined % grid.cols) * CELL - 1, grid.y0 + Math.floor(state.outlined / grid.cols) * CELL - 1, CELL + 1, CELL + 1);
    }
  };
}

// The background with the illustration, drawn once for each layout.
function backdrop(f: FrameContext<Memory>): HTMLCanvasElement {
  const { mem } = f;
  const b = f.scratch("backdrop");
  if (!mem.backdropDrawn) {
    mem.backdropDrawn = true;
    const image = f.assets.portrait!;
    const width = (f.h * image.naturalWidth) / image.naturalHeight;
    b.imageSmoothingEnabled = false;
    b.fillStyle = INK;
    b.fillRect(0, 0, f.w, f.h);
    b.globalAlpha = 0.3;
    b.drawImage(image, f.w - 0.04 * f.w - width, 0, width, f.h);
    b.globalAlpha = 1;
  }
  return b.canvas;
}

// White with a faint grid of the same cells.
function paintGridded(f: FrameContext<Memory>) {
  return (g: CanvasRenderingContext2D) => {
    g.fillStyle = "#ffffff";
    g.fillRect(0, 0, f.w, f.h);
    g.fillStyle = "rgba(13, 10, 23, 0.1)";
    for (let x = f.title.parts[0]!.x0 - 60; x < f.title.parts[0]!.x1 + 60; x += CELL) g.fillRect(x, 0, 1, f.h);
    for (let y = f.title.top - 60; y < f.title.bottom + 60; y += CELL) g.fillRect(0, y, f.w, 1);
  };
}

// The sprite with the previous frame as an onion skin, and its chip.
function spritePreview(f: FrameContext<Memory>) {
  const { g, t, title } = f;
  const grow = t < 7.8 ? easeOutBack(ramp(t, 5, 5.4)) : 1 - ramp(t, 7.8, 8.2);
  if (grow <= 0) return;
  const strip = f.assets.sprites!;
  const size = Math.min(150, roomBelow(title) - 16);
  const right = title.parts[1]!.x1;
  const top = title.bottom + 16;
  const frame = Math.floor(sceneClock(f) / FRAME_MS) % 4;
  g.save();
  g.translate(right - size / 2, top + size / 2);
  g.scale(grow, grow);
  g.translate(-size / 2, -size / 2);
  g.beginPath();
  g.roundRect(0, 0, size, size, 10);
  g.fillStyle = GROUND;
  g.fill();
  g.strokeStyle = "rgba(255, 255, 255, 0.18)";
  g.lineWidth = 1;
  g.stroke();
  const scale = Math.floor((size - 16) / 32);
  const at = (size - 32 * scale) / 2;
  g.imageSmoothingEnabled = false;
  g.globalAlpha = 0.3;
  g.drawImage(strip, ((frame + 3) % 4) * 32, 0, 32, 32, at, at, 32 * scale, 32 * scale);
  g.globalAlpha = 1;
  g.drawImage(strip, frame * 32, 0, 32, 32, at, at, 32 * scale, 32 * scale);
  g.restore();
  g.save();
  g.globalAlpha = Math.min(1, Math.max(0, grow));
  drawLabelChip(g, right - size - 14, top + size / 2 - 15, `Frame ${frame + 1} of 4, onion skin on`, "#ffffff", "#0a0a0a", "right");
  g.restore();
}

export const dotwright: WordScene<Memory> = {
  word: "DOTWRIGHT",
  split: [3],
  loop: 9.5,
  still: 5.2,
  hold: [1.2, 1.2],
  assets: { portrait, sprites },
  memory: () => ({ grid: null, lastT: -Infinity, painted: new Set(), backdropDrawn: false }),
  // A resize clears the scratch canvases.
  layout(mem) {
    mem.backdropDrawn = false;
  },
  draw(f) {
    const { g, w, h, t, title, pointer } = f;
    g.imageSmoothingEnabled = false;
    g.drawImage(backdrop(f), 0, 0, w, h);

    const grid = gridOf(f);
    f.letters(0, paintGridded(f), 0, 8.3);
    f.letters(1, paintCells(f, grid), 0.6, 8.45);

    const chip = pointer.active ? "Pencil" : t >= 1.1 && t < 3.7 ? "Pencil" : t >= 3.7 && t < 4.8 ? "Fill" : null;
    if (chip) drawLabelChip(g, title.parts[1]!.x0, title.top - 58, chip);
    if (roomBelow(title) > 150) spritePreview(f);
  },
};
