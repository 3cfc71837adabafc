// Plainform (before and after): a wipe turns the second part's generic gradient look into a
// flat, deliberate one, and a checklist of the rules it follows ticks off below.
import { drawCheckRow, drawLabelChip, roomBelow, sceneClock, solid } from "../drawing";
import { clamp, hash01, ramp } from "../easing";
import type { FrameContext, WordScene } from "../types";

const PINK = "#F472B6";
const PLUM = "#321A29";
const GROUND = "#0e0a0d";
const CHECKS = [
  { label: "Type", note: "one family, fixed scale" },
  { label: "Colour", note: "one accent" },
  { label: "Spacing", note: "8 px grid" },
];

// How far the wipe has crossed the part: its run and its withdrawal, or the pointer's x.
function wipe(f: FrameContext) {
  const part = f.title.parts[1]!;
  if (f.pointer.active) return part.x1 > part.x0 ? clamp((f.pointer.x - part.x0) / (part.x1 - part.x0)) : 0;
  return ramp(f.t, 1.6, 3.8) * (1 - ramp(f.t, 7.6, 7.9));
}

function beforeAndAfter(f: FrameContext, at: number) {
  const { title } = f;
  const part = title.parts[1]!;
  const height = title.bottom - title.top;
  const left = part.x0 - 60, right = part.x1 + 60;
  return (g: CanvasRenderingContext2D) => {
    const gradient = g.createLinearGradient(part.x0, title.top, part.x1, title.bottom);
    gradient.addColorStop(0, "#8B5CF6");
    gradient.addColorStop(0.5, "#6366F1");
    gradient.addColorStop(1, "#38BDF8");
    g.fillStyle = gradient;
    g.fillRect(left, title.top - 60, right - left, height + 120);
    const sheen = g.createLinearGradient(0, title.top, 0, title.top + height / 3);
    sheen.addColorStop(0, "rgba(255, 255, 255, 0.45)");
    sheen.addColorStop(1, "rgba(255, 255, 255, 0)");
    g.fillStyle = sheen;
    g.fillRect(left, title.top - 60, right - left, height / 3 + 60);
    // Nine sparkles drifting slowly across the part.
    const seconds = sceneClock(f) / 1000;
    g.fillStyle = "#ffffff";
    for (let i = 0; i < 9; i++) {
      const x = part.x0 + ((hash01(i + 1) + seconds * 0.04 * (0.5 + hash01(i + 9))) % 1) * (part.x1 - part.x0);
      const y = title.top + (0.15 + 0.7 * hash01(i + 17)) * height + Math.sin(seconds * 1.3 + i) * 4;
      const r = 2 + 2.5 * hash01(i + 23);
      g.beginPath();
      g.moveTo(x, y - 2 * r);
      g.lineTo(x + r / 2, y - r / 2);
      g.lineTo(x + 2 * r, y);
      g.lineTo(x + r / 2, y + r / 2);
      g.lineTo(x, y + 2 * r);
      g.lineTo(x - r / 2, y + r / 2);
      g.lineTo(x - 2 * r, y);
      g.lineTo(x - r / 2, y - r / 2);
      g.closePath();
      g.fill();
    }
    const x = part.x0 + at * (part.x1 - part.x0) + (at >= 1 ? 60 : 0);
    if (x <= part.x0) return;
    g.fillStyle = PINK;
    g.fillRect(left, title.top - 60, x - left, height + 120);
    g.fillStyle = PLUM;
    g.fillRect(left, title.bottom - 0.18 * height, x - left, 0.18 * height + 60);
  };
}

// The 8 px grid that comes with the spacing rule.
function grid(g: CanvasRenderingContext2D, w: number, h: number) {
  g.fillStyle = "rgba(244, 114, 182, 0.09)";
  for (let x = 0; x < w; x += 8) g.fillRect(x, 0, 1, h);
  for (let y = 0; y < h; y += 8) g.fillRect(0, y, w, 1);
}

export const plainform: WordScene = {
  word: "PLAINFORM",
  split: [5],
  loop: 9,
  still: 6.5,
  hold: [1.6, 3.8],
  draw(f) {
    const { g, w, h, t, title, pointer } = f;
    g.fillStyle = GROUND;
    g.fillRect(0, 0, w, h);
    const room = roomBelow(title) >= 130;
    const tick = (i: number) => ramp(t, 4.2 + 0.55 * i, 4.5 + 0.55 * i);
    const leave = 1 - ramp(t, 7.6, 7.9);
    if (room && tick(2) > 0) {
      g.save();
      g.globalAlpha = leave;
      grid(g, w, h);
      g.restore();
    }
    const at = wipe(f);
    f.letters(0, solid("#ffffff"), 0, 7.7);
    f.letters(1, beforeAndAfter(f, at), 0.4, 7.85);

    const part = title.parts[1]!;
    if (pointer.active || (t >= 1.6 && t < 7.9)) {
      const x = part.x0 + at * (part.x1 - part.x0);
      g.fillStyle = "#ffffff";
      g.fillRect(x - 1.5, title.top - 14, 3, title.bottom - title.top + 28);
      // A side with nothing left on it loses its chip, so none is pushed off the canvas.
      if (at > 0) drawLabelChip(g, x - 10, title.top - 58, "After", PINK, "#0a0a0a", "right");
      if (at < 1) drawLabelChip(g, x + 10, title.top - 58, "Before");
    }
    if (room) {
      g.save();
      g.globalAlpha = ramp(t, 3.9, 4.2) * leave;
      CHECKS.forEach(({ label, note }, i) => drawCheckRow(g, title.box.x, title.bottom + 46 + 30 * i, label, tick(i), PINK, note));
      g.restore();
    }
  },
};
