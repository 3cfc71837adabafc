// Sketchplan (idea to spec): a scribble across the word, then the word fills with a typed
// document, then the checklist of what an agent gets ticks off.
import { drawCheckRow, roomBelow, sceneClock } from "../drawing";
import { hash01, ramp } from "../easing";
import type { FrameContext, WordScene } from "../types";

const AMBER = "#FBBF24";
const TRAIL = 160;
const LINES = 9;
const CHECKS = ["Spec", "Agent rules file", "Task list"];

interface Point {
  x: number;
  y: number;
}
interface Memory {
  lastT: number;
  trail: Point[];
}

// The pointer's path this cycle: kept until the scene starts over.
function trailOf(f: FrameContext<Memory>): Point[] {
  const { mem } = f;
  if (f.t < mem.lastT) mem.trail = [];
  mem.lastT = f.t;
  const { trail } = mem;
  const last = trail.at(-1);
  if (f.pointer.active && (!last || last.x !== f.pointer.x || last.y !== f.pointer.y)) {
    trail.push({ x: f.pointer.x, y: f.pointer.y });
    if (trail.length > TRAIL) trail.shift();
  }
  return trail;
}

// A loose zigzag over the word, drawn up to `progress`.
function scribble(f: FrameContext, progress: number): Point[] {
  const { title } = f;
  const x0 = title.edges[0]!, x1 = title.edges[title.edges.length - 1]!;
  const mid = (title.top + title.bottom) / 2, height = title.bottom - title.top;
  const points: Point[] = [];
  const steps = Math.floor(240 * progress);
  for (let s = 0; s <= steps; s++) {
    const u = s / 240;
    points.push({
      x: x0 + u * (x1 - x0) + 26 * Math.sin(u * 44),
      y: mid + 0.32 * height * Math.sin(u * 19) + 0.1 * height * Math.sin(u * 57),
    });
  }
  return points;
}

// The document's segments, line by line: [x, width] in word units, headings first of three.
function documentLines() {
  return Array.from({ length: LINES }, (_, line) => {
    if (line % 3 === 0) return { heading: true, segments: [[0, 0.35]] };
    const first = 0.42 + 0.38 * hash01(line + 1);
    return { heading: false, segments: [[0, first], [first + 0.03, 0.06 + 0.1 * hash01(line + 20)]] };
  });
}
const DOCUMENT = documentLines();
const TOTAL = DOCUMENT.reduce((sum, line) => sum + line.segments.reduce((s, [, width]) => s + width!, 0), 0);

// Fills the word with the document typed up to `typed` (word units); returns the caret.
function typeDocument(f: FrameContext, g: CanvasRenderingContext2D, typed: number): Point & { h: number } {
  const { title } = f;
  const x0 = title.edges[0]!, width = title.edges[title.edges.length - 1]! - x0;
  const pitch = (title.bottom - title.top) / LINES;
  let left = typed;
  let caret = { x: x0, y: title.top, h: pitch * 0.6 };
  for (let line = 0; line < LINES && left > 0; line++) {
    const { heading, segments } = DOCUMENT[line]!;
    const y = title.top + line * pitch + pitch * 0.2;
    g.fillStyle = heading ? AMBER : "rgba(255, 236, 190, 0.62)";
    for (const [start, size] of segments) {
      const shown = Math.min(size!, left);
      left -= shown;
      if (shown <= 0) break;
      g.fillRect(x0 + start! * width, y, shown * width, pitch * 0.6);
      caret = { x: x0 + (start! + shown) * width + 3, y, h: pitch * 0.6 };
    }
  }
  return caret;
}

function strokePath(g: CanvasRenderingContext2D, points: Point[]) {
  if (points.length < 2) return;
  g.beginPath();
  g.moveTo(points[0]!.x, points[0]!.y);
  for (const p of points.slice(1)) g.lineTo(p.x, p.y);
  g.stroke();
}

export const sketchplan: WordScene<Memory> = {
  word: "SKETCHPLAN",
  split: [],
  loop: 9,
  still: 6.4,
  hold: [1, 1.4],
  memory: () => ({ lastT: -Infinity, trail: [] }),
  draw(f) {
    const { g, w, h, t, title } = f;
    g.fillStyle = "#0f0d08";
    g.fillRect(0, 0, w, h);

    const typed = ramp(t, 2, 4.6) * TOTAL;
    let caret: (Point & { h: number }) | null = null;
    f.letters(
      0,
      (p) => {
        p.fillStyle = "#4a3a14";
        p.fillRect(0, 0, w, h);
        caret = typeDocument(f, p, typed);
      },
      0,
      7.8,
    );

    // Typed behind a white caret that blinks every 300 ms.
    if (caret && t >= 2 && t < 4.8 && Math.floor(sceneClock(f) / 300) % 2 === 0) {
      const at = caret as Point & { h: number };
      g.fillStyle = "#ffffff";
      g.fillRect(at.x, at.y, 3, at.h);
    }

    const trail = trailOf(f);
    g.save();
    g.globalAlpha = 1 - ramp(t, 2, 2.4);
    g.strokeStyle = "#ffffff";
    g.lineWidth = 4;
    g.lineCap = "round";
    g.lineJoin = "round";
    strokePath(g, trail.length > 1 ? trail : scribble(f, ramp(t, 0.8, 1.6)));
    g.restore();

    if (roomBelow(title) >= 130) {
      g.save();
      g.globalAlpha = ramp(t, 4.4, 4.8) * (1 - ramp(t, 7.5, 7.8));
      CHECKS.forEach((label, i) => {
        const start = 4.8 + 0.45 * i;
        drawCheckRow(g, title.box.x, title.bottom + 46 + 30 * i, label, ramp(t, start, start + 0.3), AMBER);
      });
      g.restore();
    }
  },
};
