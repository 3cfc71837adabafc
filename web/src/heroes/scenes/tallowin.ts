// Tallowin: a cream bookmark ribbon drops over the word's second part and a cream band
// opens in the letters under it; a mouse moves the ribbon along the word.
import { solid } from "../drawing";
import { clamp, easeOutBack, ramp } from "../easing";
import type { FrameContext, TitleGeometry, WordScene } from "../types";

const CREAM = "#F4F3EF";
const GROUND = "#222326";
const SLATE = "#3a3b3f";
// The share of the distance to the pointer the ribbon moves each frame.
const FOLLOW = 0.12;

interface Memory {
  x: number;
}

const restingX = (title: TitleGeometry) => {
  const part = title.parts[1]!;
  return part.x0 + 0.18 * (part.x1 - part.x0);
};

// The ribbon's centre: resting 18 % into the second part, or eased towards the pointer.
function ribbonX(f: FrameContext<Memory>) {
  const { mem } = f;
  const rest = restingX(f.title);
  const target = f.pointer.active ? clamp(f.pointer.x, f.title.edges[0]!, f.title.edges.at(-1)!) : rest;
  mem.x += (target - mem.x) * (f.still ? 1 : FOLLOW);
  return mem.x;
}

function ribbon(g: CanvasRenderingContext2D, x: number, width: number, end: number) {
  const notch = width * 0.45;
  g.beginPath();
  g.moveTo(x - width / 2, -10);
  g.lineTo(x + width / 2, -10);
  g.lineTo(x + width / 2, end);
  g.lineTo(x, end - notch);
  g.lineTo(x - width / 2, end);
  g.closePath();
  g.fillStyle = CREAM;
  g.fill();
  // The chevron line that follows the cut a little above it.
  g.beginPath();
  g.moveTo(x - width / 2 + 5, end - 14);
  g.lineTo(x, end - notch - 14);
  g.lineTo(x + width / 2 - 5, end - 14);
  g.strokeStyle = GROUND;
  g.lineWidth = 2;
  g.stroke();
}

export const tallowin: WordScene<Memory> = {
  word: "TALLOWIN",
  split: [6],
  loop: 9,
  still: 5,
  memory: () => ({ x: 0 }),
  layout(mem, title) {
    mem.x = restingX(title);
  },
  draw(f) {
    const { g, w, h, t, title } = f;
    g.fillStyle = GROUND;
    g.fillRect(0, 0, w, h);
    const height = title.bottom - title.top;
    const width = Math.max(34, 0.34 * height);
    const x = ribbonX(f);
    const band = width * 1.5 * ramp(t, 2, 3.4) * (1 - ramp(t, 7.2, 7.6));

    f.letters(0, solid(CREAM), 0, 7.9);
    f.letters(
      1,
      (p) => {
        solid(SLATE)(p);
        if (band > 0) {
          p.fillStyle = CREAM;
          p.fillRect(x - band / 2, 0, band, f.h);
        }
      },
      0.5,
      8,
    );

    // Drops from above the canvas with an overshoot, rests 28 % of the word height below
    // the word, and lifts away at the end.
    const end = title.bottom + 0.28 * height;
    const down = easeOutBack(ramp(t, 1.3, 2.1)) * (1 - ramp(t, 7.2, 7.8) ** 2);
    if (down > 0) ribbon(g, x, width, -10 + down * (end + 10));
  },
};
