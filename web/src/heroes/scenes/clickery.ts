// Clickery (interface sounds): each cue draws its waveform through the word's second part,
// and a row of controls below the word reacts to it.
import { drawLabelChip, roomBelow } from "../drawing";
import { easeOutBack, ramp } from "../easing";
import { DISPLAY_FONT } from "../fonts";
import type { FrameContext, WordScene } from "../types";

const VIOLET = "#A78BFA";
const INK = "#0c0a14";
const RED = "#FF5A5A";

type CueName = "Click" | "Toggle" | "Alert" | "Success";
interface Cue {
  name: CueName;
  at: number;
}

const TIMELINE: readonly Cue[] = [
  { name: "Click", at: 1.5 },
  { name: "Toggle", at: 2.7 },
  { name: "Alert", at: 3.9 },
  { name: "Success", at: 5.1 },
];

// Each cue's waveform, for a from 0 to 1 across the part.
const WAVES: Record<CueName, (a: number) => number> = {
  Click: (a) => Math.exp(-18 * a) * Math.sin(90 * a),
  Toggle: (a) => (Math.exp(-20 * a) + (a >= 0.3 ? Math.exp(-20 * (a - 0.3)) : 0)) * Math.sin(70 * a),
  Alert: (a) => 0.9 * Math.exp(-3 * a) * Math.sin((a < 0.5 ? 40 : 55) * a),
  Success: (a) => 0.8 * Math.exp(-2.5 * a) * Math.sin((a < 0.33 ? 30 : a < 0.66 ? 40 : 52) * a),
};

const DRAW_TIME = 0.35;
const SAMPLES = 160;

interface Memory {
  lastT: number;
  // The presses counted so far; from the first frame's count on.
  seenClicks: number | null;
  pressed: Cue[];
}

// The fixed cues plus one Click for every press on the stage this cycle.
function cuesOf(f: FrameContext<Memory>): Cue[] {
  const { mem } = f;
  if (f.t < mem.lastT) mem.pressed = [];
  mem.lastT = f.t;
  mem.seenClicks ??= f.pointer.clicks;
  for (; mem.seenClicks < f.pointer.clicks; mem.seenClicks++) mem.pressed.push({ name: "Click", at: f.t });
  return [...TIMELINE, ...mem.pressed].filter((cue) => cue.at <= f.t);
}

const age = (f: FrameContext, cue: Cue) => f.t - cue.at;
const latest = (cues: Cue[], name: CueName) => cues.filter((c) => c.name === name).at(-1);

function oscilloscope(f: FrameContext, cues: Cue[]) {
  const { title } = f;
  const part = title.parts[1]!;
  const height = title.bottom - title.top;
  const mid = (title.top + title.bottom) / 2;
  const amplitude = 0.42 * height;
  const live = cues
    .map((cue) => ({ cue, drawn: ramp(age(f, cue), 0, DRAW_TIME), alpha: 1 - ramp(age(f, cue), 0.6, 1.2) }))
    .filter((w) => w.alpha > 0);
  return (g: CanvasRenderingContext2D) => {
    g.fillStyle = VIOLET;
    g.fillRect(part.x0 - 60, title.top - 60, part.x1 - part.x0 + 120, height + 120);
    g.fillStyle = "rgba(12, 10, 20, 0.16)";
    for (let i = 1; i <= 6; i++) g.fillRect(part.x0 - 60, title.top + (height * i) / 7 - 1, part.x1 - part.x0 + 120, 2);
    g.strokeStyle = INK;
    g.lineWidth = 3;
    g.lineJoin = "round";
    g.globalAlpha = Math.max(0, 1 - live.reduce((sum, w) => sum + w.alpha, 0));
    g.beginPath();
    g.moveTo(part.x0 - 60, mid);
    g.lineTo(part.x1 + 60, mid);
    g.stroke();
    for (const { cue, drawn, alpha } of live) {
      const wave = WAVES[cue.name];
      g.globalAlpha = alpha;
      g.beginPath();
      g.moveTo(part.x0 - 60, mid);
      for (let s = 0; s <= SAMPLES; s++) {
        const a = s / SAMPLES;
        g.lineTo(part.x0 + a * (part.x1 - part.x0), mid - (a <= drawn ? amplitude * wave(a) : 0));
      }
      g.lineTo(part.x1 + 60, mid);
      g.stroke();
    }
  };
}

function pill(g: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, fill: string, stroke?: string) {
  g.beginPath();
  g.roundRect(x, y, w, h, h / 2);
  g.fillStyle = fill;
  g.fill();
  if (stroke) {
    g.lineWidth = 1.5;
    g.strokeStyle = stroke;
    g.stroke();
  }
}

// The button, the switch, the toast and the success disc, each answering its cue.
function controls(f: FrameContext, cues: Cue[]) {
  const { g, t, title } = f;
  g.save();
  g.globalAlpha = ramp(t, 1, 1.3) * (1 - ramp(t, 7.5, 7.8));
  const y = title.bottom + 44;
  let x = title.box.x;

  const click = latest(cues, "Click");
  const clicked = click !== undefined && age(f, click) < 0.35;
  g.save();
  g.translate(x + 55, y + 22);
  g.scale(clicked ? 0.94 : 1, clicked ? 0.94 : 1);
  g.beginPath();
  g.roundRect(-55, -22, 110, 44, 10);
  g.fillStyle = clicked ? VIOLET : "#1a1626";
  g.fill();
  g.lineWidth = 1.5;
  g.strokeStyle = clicked ? VIOLET : "#3a3350";
  g.stroke();
  g.fillStyle = clicked ? INK : "#ffffff";
  g.font = `700 16px ${DISPLAY_FONT}`;
  g.textAlign = "center";
  g.textBaseline = "middle";
  g.fillText("Click", 0, 1);
  g.restore();
  x += 110 + 28;

  const toggle = latest(cues, "Toggle");
  const on = toggle === undefined ? 0 : ramp(age(f, toggle), 0, 0.2);
  pill(g, x, y + 4, 64, 36, on > 0.5 ? VIOLET : "#2a2540");
  g.beginPath();
  g.arc(x + 18 + 28 * on, y + 22, 13, 0, Math.PI * 2);
  g.fillStyle = "#ffffff";
  g.fill();
  x += 64 + 28;

  const alert = latest(cues, "Alert");
  if (alert !== undefined) {
    const slide = ramp(age(f, alert), 0, 0.35);
    g.save();
    g.globalAlpha *= slide;
    g.translate((1 - slide) * 24, 0);
    g.beginPath();
    g.roundRect(x, y, 170, 44, 10);
    g.fillStyle = "#1a1626";
    g.fill();
    g.lineWidth = 1.5;
    g.strokeStyle = "#3a3350";
    g.stroke();
    g.beginPath();
    g.arc(x + 20, y + 22, 5, 0, Math.PI * 2);
    g.fillStyle = RED;
    g.fill();
    g.fillStyle = "#ffffff";
    g.font = `600 15px ${DISPLAY_FONT}`;
    g.textAlign = "left";
    g.textBaseline = "middle";
    g.fillText("Saved offline", x + 36, y + 23);
    g.restore();
  }
  x += 170 + 28;

  const success = latest(cues, "Success");
  const tick = success === undefined ? 0 : ramp(age(f, success), 0, 0.4);
  g.beginPath();
  // The disc pops from 85 % to its size when the success sounds.
  const pop = success === undefined ? 1 : 0.85 + 0.15 * easeOutBack(ramp(age(f, success), 0, 0.3));
  g.arc(x + 22, y + 22, 22 * pop, 0, Math.PI * 2);
  g.fillStyle = success === undefined ? "#1a1626" : VIOLET;
  g.fill();
  if (tick > 0) {
    g.strokeStyle = INK;
    g.lineWidth = 3.5;
    g.lineCap = "round";
    g.lineJoin = "round";
    const short = Math.min(1, tick * 2), long = Math.max(0, tick * 2 - 1);
    g.beginPath();
    g.moveTo(x + 12, y + 23);
    g.lineTo(x + 12 + 7 * short, y + 23 + 7 * short);
    if (long > 0) g.lineTo(x + 19 + 13 * long, y + 30 - 15 * long);
    g.stroke();
  }
  g.restore();
}

export const clickery: WordScene<Memory> = {
  word: "CLICKERY",
  split: [5],
  loop: 9,
  still: 5.4,
  memory: () => ({ lastT: -Infinity, seenClicks: null, pressed: [] }),
  draw(f) {
    const { g, w, h, title } = f;
    g.fillStyle = INK;
    g.fillRect(0, 0, w, h);
    const cues = cuesOf(f);
    f.letters(0, (p) => ((p.fillStyle = "#ffffff"), p.fillRect(0, 0, w, h)), 0, 7.8);
    f.letters(1, oscilloscope(f, cues), 0.5, 7.95);

    // The cue's name over the word's right end for a second after it sounds.
    const sounding = cues.filter((cue) => age(f, cue) < 1).at(-1);
    if (sounding) drawLabelChip(g, title.edges[title.edges.length - 1]!, title.top - 58, `${sounding.name} sound`, VIOLET, INK, "right");
    if (roomBelow(title) >= 140) controls(f, cues);
  },
};
