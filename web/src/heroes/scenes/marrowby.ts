// Marrowby (animated text): outlined rows of text scroll past while the word's second part
// is typed behind a cursor and its letters then play three motion presets; a mouse pushes
// the letters away.
import { drawLabelChip, sceneClock, solid } from "../drawing";
import { hash01, ramp } from "../easing";
import { HEAVY_FONT } from "../fonts";
import type { FrameContext, LetterOffset, WordScene } from "../types";

const BLUE = "#3A6BFF";
const CYAN = "#22E1FF";
const INDIGO = "#2A0F8C";
const MINT = "#B8FFF4";
const TYPE_AT = 1.1;
const TYPE_STAGGER = 0.22;
const ROWS = [
  { text: "TYPE IT  WATCH IT MOVE  ", speed: 30 },
  { text: "WATCH IT MOVE  TYPE IT  ", speed: -38 },
];
const PRESETS = [
  { name: "Wave", from: 2.5, to: 4.3 },
  { name: "Bounce", from: 4.4, to: 6.0 },
  { name: "Scatter", from: 6.1, to: 7.4 },
] as const;
// How long a preset takes to ease in at its start and out at its end.
const EDGE = 0.3;

const envelope = (t: number, from: number, to: number) => ramp(t, from, from + EDGE) * (1 - ramp(t, to - EDGE, to));

// One letter's move in the preset playing at t (none between presets).
function presetOffset(t: number, i: number, height: number): LetterOffset {
  const [wave, bounce, scatter] = PRESETS;
  if (t >= wave.from && t <= wave.to)
    return { x: 0, y: -Math.sin(2 * Math.PI * (1.4 * (t - wave.from) - 0.18 * i)) * 0.16 * height * envelope(t, wave.from, wave.to) };
  if (t >= bounce.from && t <= bounce.to)
    return { x: 0, y: -Math.abs(Math.sin(Math.PI * (2.5 * (t - bounce.from) - 0.35 * i))) * 0.3 * height * envelope(t, bounce.from, bounce.to) };
  if (t >= scatter.from && t <= scatter.to) {
    const k = Math.sin(Math.PI * ramp(t, scatter.from, scatter.to)) ** 2;
    const spread = (n: number) => 2 * hash01(n) - 1;
    return { x: spread(i + 1) * 0.8 * height * k, y: spread(i + 11) * 0.9 * height * k, r: spread(i + 21) * 0.8 * k };
  }
  return { x: 0, y: 0 };
}

// Letters pushed away from the pointer within 1.6 word heights, by up to 45 % of it.
function pushOffset(f: FrameContext, i: number, height: number): LetterOffset {
  const { title, pointer } = f;
  const part = title.parts[1]!;
  const k = part.from + i;
  const cx = (title.edges[k]! + title.edges[k + 1]!) / 2, cy = (title.top + title.bottom) / 2;
  const dx = cx - pointer.x, dy = cy - pointer.y;
  const d = Math.hypot(dx, dy);
  const reach = 1.6 * height;
  if (d >= reach || d === 0) return { x: 0, y: 0 };
  const push = (1 - d / reach) * 0.45 * height;
  return { x: (dx / d) * push, y: (dy / d) * push };
}

function striped(f: FrameContext) {
  const { title } = f;
  const height = title.bottom - title.top;
  return (g: CanvasRenderingContext2D) => {
    g.fillStyle = BLUE;
    g.fillRect(0, 0, f.w, f.h);
    g.fillStyle = CYAN;
    for (let i = 1; i <= 7; i++) g.fillRect(0, title.top + (height * 0.82 * i) / 8 - 1, f.w, 2);
    g.fillStyle = INDIGO;
    g.fillRect(0, title.bottom - 0.18 * height, f.w, 0.18 * height + 60);
  };
}

// The two outlined rows above and below the word, scrolling in real time.
function scrollingRows(f: FrameContext) {
  const { g, w, title } = f;
  const height = title.bottom - title.top;
  const size = (0.62 * height) / 0.72;
  g.save();
  g.font = `900 ${size}px ${HEAVY_FONT}`;
  g.textBaseline = "alphabetic";
  g.lineWidth = 1.5;
  g.strokeStyle = BLUE;
  g.globalAlpha = 0.22;
  const seconds = sceneClock(f) / 1000;
  ROWS.forEach((row, index) => {
    const width = g.measureText(row.text).width;
    if (!(width > 0)) return;
    const baseline = index === 0 ? title.top - 24 : title.bottom + 24 + 0.62 * height;
    let x = ((seconds * row.speed) % width) - width;
    for (; x < w; x += width) g.strokeText(row.text, x, baseline);
  });
  g.restore();
}

export const marrowby: WordScene = {
  word: "MARROWBY",
  split: [6],
  loop: 9,
  still: 3.3,
  hold: [2.6, 4.2],
  draw(f) {
    const { g, w, h, t, title, pointer } = f;
    g.fillStyle = "#090a2a";
    g.fillRect(0, 0, w, h);
    scrollingRows(f);
    const height = title.bottom - title.top;
    const part = title.parts[1]!;
    f.letters(0, solid("#ffffff"), 0, 7.6);
    f.letters(1, striped(f), TYPE_AT, 7.75, {
      stagger: TYPE_STAGGER,
      offset: (i) => (pointer.active ? pushOffset(f, i, height) : presetOffset(t, i, height)),
    });

    // The cursor stands after the letters typed so far and blinks until the typing is done.
    if (t >= 0.7 && t < 2.5 && Math.floor(sceneClock(f) / 380) % 2 === 0) {
      const typed = Math.max(0, Math.min(part.to - part.from, Math.floor((t - TYPE_AT) / TYPE_STAGGER) + 1));
      g.fillStyle = CYAN;
      g.fillRect(title.edges[part.from + typed]! + 4, title.top, Math.max(4, 0.05 * title.size), height);
    }

    const preset = PRESETS.find((p) => t >= p.from && t <= p.to);
    const chip = pointer.active ? "Move the pointer to push the letters" : preset ? `Preset  ${preset.name}` : null;
    if (chip) drawLabelChip(g, part.x0, title.top - 58, chip, MINT, INDIGO);
  },
};
