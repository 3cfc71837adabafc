// VANTREL (music recorder): the word is a piano roll whose pattern is revealed up to a
// play-head, with track lanes filling around it and a recording header above.
import { drawLabelChip, sceneClock } from "../drawing";
import { clamp, hash01, ramp } from "../easing";
import { DISPLAY_FONT } from "../fonts";
import type { FrameContext, WordScene } from "../types";

const RED = "#FF3B3B";
const INK = "#0b0b0f";
const LANE = "#15151b";
const PAPER = "#f4f4f6";
const BLACK_KEY = "#dcdce2";
const PITCHES = 14;
const STEPS = 32;
const BARS = 8;
const CLIPS = 6;
const MELODY = [0, 2, 4, 7, 9, 7, 4, 2];
// Rows (from the bottom) that are black keys, as on a keyboard from C.
const BLACK_ROWS = new Set([1, 3, 6, 8, 10, 13]);

interface Note {
  step: number;
  row: number;
  length: number;
}

// The fixed pattern: the melody, three rows higher in the second half, with every eighth
// step and a few others silent and some notes held for two steps.
const PATTERN: Note[] = Array.from({ length: STEPS }, (_, step) => step)
  .filter((step) => step % 8 !== 7 && hash01(step + 3) < 0.86)
  .map((step) => ({ step, row: MELODY[step % 8]! + (step >= 16 ? 3 : 0), length: hash01(step + 40) > 0.72 && step % 8 !== 6 ? 2 : 1 }));

// How far the play-head has crossed the word: its own run, or the pointer's x.
function playhead(f: FrameContext) {
  const { title, pointer } = f;
  const x0 = title.edges[0]!, x1 = title.edges.at(-1)!;
  if (pointer.active) return x1 > x0 ? clamp((pointer.x - x0) / (x1 - x0)) : 0;
  return ramp(f.t, 1.3, 7.1);
}

function pianoRoll(f: FrameContext, progress: number) {
  const { title } = f;
  const x0 = title.edges[0]!, x1 = title.edges.at(-1)!;
  const height = title.bottom - title.top;
  const row = height / PITCHES, step = (x1 - x0) / STEPS;
  const head = x0 + progress * (x1 - x0);
  return (g: CanvasRenderingContext2D) => {
    g.fillStyle = PAPER;
    g.fillRect(0, 0, f.w, f.h);
    g.fillStyle = BLACK_KEY;
    for (const r of BLACK_ROWS) g.fillRect(x0 - 60, title.bottom - (r + 1) * row, x1 - x0 + 120, row);
    g.fillStyle = "rgba(11, 11, 15, 0.18)";
    for (let s = 0; s <= STEPS; s++) {
      const width = s % 4 === 0 ? 2 : 1;
      g.fillRect(x0 + s * step - width / 2, title.top - 60, width, height + 120);
    }
    for (const note of PATTERN) {
      const left = x0 + note.step * step;
      if (left >= head) continue;
      const right = left + note.length * step;
      g.fillStyle = head < right ? INK : RED;
      g.fillRect(left + 1, title.bottom - (note.row + 1) * row + 1, Math.min(right, head) - left - 2, row - 2);
    }
  };
}

// Four lanes, two above the word and two below, each filling with clips up to the head.
function lanes(f: FrameContext, progress: number) {
  const { g, title } = f;
  const x0 = title.edges[0]!, x1 = title.edges.at(-1)!;
  const lane = Math.min(46, Math.max(10, 0.16 * (title.bottom - title.top)));
  const head = x0 + progress * (x1 - x0);
  const tops = [title.top - 12 - 2 * lane - 6, title.top - 12 - lane, title.bottom + 12, title.bottom + 18 + lane];
  const clip = (x1 - x0) / CLIPS;
  tops.forEach((top, index) => {
    g.fillStyle = LANE;
    g.fillRect(x0, top, x1 - x0, lane);
    g.fillStyle = index === 0 ? RED : "rgba(244, 244, 246, 0.55)";
    for (let c = 0; c < CLIPS; c++) {
      const left = x0 + c * clip + 3;
      const right = Math.min(head, left + clip * (0.55 + 0.4 * hash01(index * 7 + c)));
      if (right > left) g.fillRect(left, top + 4, right - left, lane - 8);
    }
  });
  return tops[0]!;
}

function header(f: FrameContext, progress: number, top: number) {
  const { g, t, title } = f;
  if (t < 1 || t >= 7.6) return;
  const x = title.edges[0]!;
  const y = top - 44;
  const beats = Math.min(BARS * 4 - 1, Math.floor(progress * BARS * 4));
  const beatPhase = progress * BARS * 4 - Math.floor(progress * BARS * 4);
  g.save();
  if (Math.floor(sceneClock(f) / 500) % 2 === 0) {
    g.fillStyle = RED;
    g.beginPath();
    g.arc(x + 8, y + 15, 7, 0, Math.PI * 2);
    g.fill();
  }
  g.fillStyle = "#ffffff";
  g.font = `800 15px ${DISPLAY_FONT}`;
  g.textBaseline = "middle";
  g.fillText("REC", x + 22, y + 15.5);
  const chip = drawLabelChip(g, x + 62, y, `Bar ${Math.floor(beats / 4) + 1}  Beat ${(beats % 4) + 1}`);
  // Two level meters that pulse on every beat, red above 85 %.
  for (let m = 0; m < 2; m++) {
    const left = x + 62 + chip + 16, top = y + 6 + m * 12;
    const level = clamp(0.5 + 0.45 * (1 - beatPhase) * (0.75 + 0.25 * hash01(beats * 2 + m)));
    g.fillStyle = LANE;
    g.fillRect(left, top, 180, 7);
    g.fillStyle = "#ffffff";
    g.fillRect(left, top, 180 * Math.min(level, 0.85), 7);
    if (level > 0.85) {
      g.fillStyle = RED;
      g.fillRect(left + 180 * 0.85, top, 180 * (level - 0.85), 7);
    }
  }
  g.restore();
}

export const vantrel: WordScene = {
  word: "VANTREL",
  split: [],
  loop: 9,
  still: 5,
  hold: [1.3, 7.1],
  draw(f) {
    const { g, w, h, title } = f;
    g.fillStyle = INK;
    g.fillRect(0, 0, w, h);
    const progress = playhead(f);
    const top = lanes(f, progress);
    f.letters(0, pianoRoll(f, progress), 0, 7.8);
    if (progress > 0 && progress < 1) {
      const x0 = title.edges[0]!, x1 = title.edges.at(-1)!;
      g.fillStyle = "#ffffff";
      g.fillRect(x0 + progress * (x1 - x0) - 1, title.top - 10, 2, title.bottom - title.top + 20);
    }
    header(f, progress, top);
  },
};
