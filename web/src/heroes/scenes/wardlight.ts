// Wardlight (leak scanner): file paths scroll behind the word while a scan line crosses its
// second part, marking the problems it finds on the letters it passes.
import { drawLabelChip, sceneClock, solid } from "../drawing";
import { clamp, easeOutBack, ramp } from "../easing";
import { MONO_FONT } from "../fonts";
import type { FrameContext, WordScene } from "../types";

const GREEN = "#34D399";
const DEEP = "#0F2C24";
const RED = "#FF5A5A";
const GROUND = "#06110d";
const PATHS = [
  ".env",
  "src/api/users.ts",
  "supabase/config.toml",
  "server/routes.ts",
  "lib/payments.ts",
  "middleware.ts",
  "app/admin/page.tsx",
  "package.json",
  "vercel.json",
  "db/schema.sql",
];
const ROW = 22;
// The letters of the second part that get a finding, and what is found there.
const FINDINGS = [
  { letter: 0, text: "Exposed key" },
  { letter: 1, text: "Open database" },
  { letter: 2, text: "Missing auth" },
  { letter: 4, text: "No rate limit" },
];

// The scan line's x: its own run across the part, or the pointer's x.
function scanX(f: FrameContext) {
  const part = f.title.parts[1]!;
  if (f.pointer.active) return clamp(f.pointer.x, part.x0, part.x1);
  return part.x0 + ramp(f.t, 1.4, 4.2) * (part.x1 - part.x0);
}

// Two columns of paths moving up through the title box, about a row a second.
function paths(f: FrameContext) {
  const { g, title } = f;
  const { box } = title;
  if (box.w <= 0 || box.h <= 0) return;
  const scroll = (sceneClock(f) / 1000) * ROW;
  g.save();
  g.beginPath();
  g.rect(box.x, box.y, box.w, box.h);
  g.clip();
  g.font = `600 14px ${MONO_FONT}`;
  g.fillStyle = "rgba(52, 211, 153, 0.16)";
  g.textBaseline = "top";
  const rows = Math.ceil(box.h / ROW) + 1;
  const first = Math.floor(scroll / ROW);
  for (let column = 0; column < 2; column++)
    for (let r = 0; r <= rows; r++) {
      const n = first + r;
      const y = box.y + n * ROW - scroll;
      g.fillText(PATHS[(n * 2 + column * 5) % PATHS.length]!, box.x + (column * box.w) / 2, y);
    }
  g.restore();
}

export const wardlight: WordScene = {
  word: "WARDLIGHT",
  split: [4],
  loop: 9,
  still: 5.5,
  hold: [1.4, 4.2],
  draw(f) {
    const { g, w, h, t, title, pointer } = f;
    g.fillStyle = GROUND;
    g.fillRect(0, 0, w, h);
    paths(f);
    const part = title.parts[1]!;
    const scanning = pointer.active || (t >= 1.2 && t < 7.6);
    const x = scanning ? scanX(f) : part.x0 - 60;
    f.letters(0, solid("#ffffff"), 0, 7.7);
    f.letters(
      1,
      (p) => {
        p.fillStyle = DEEP;
        p.fillRect(0, 0, w, h);
        if (x <= part.x0 - 60) return;
        p.fillStyle = GREEN;
        p.fillRect(part.x0 - 60, 0, x - part.x0 + 60, h);
        p.fillStyle = "rgba(6, 17, 13, 0.35)";
        for (let y = title.top - 60; y < title.bottom + 60; y += 4) p.fillRect(part.x0 - 60, y, x - part.x0 + 60, 1);
      },
      0.5,
      7.85,
    );
    if (!scanning) return;

    g.fillStyle = "#ffffff";
    g.fillRect(x - 1.5, title.top - 14, 3, title.bottom - title.top + 28);
    const leave = 1 - ramp(t, 7.2, 7.6);
    g.save();
    g.globalAlpha = pointer.active ? 1 : leave;
    FINDINGS.forEach(({ letter, text }, i) => {
      const k = part.from + letter;
      if (k >= part.to) return;
      const cx = (title.edges[k]! + title.edges[k + 1]!) / 2;
      const pop = easeOutBack(ramp(x, cx, cx + 40));
      if (pop <= 0) return;
      const above = i % 2 === 0;
      const y = above ? title.top - 12 : title.bottom + 12;
      g.save();
      g.translate(cx, y);
      g.scale(pop, pop);
      g.beginPath();
      g.arc(0, 0, 8, 0, Math.PI * 2);
      g.fillStyle = RED;
      g.fill();
      g.strokeStyle = GROUND;
      g.lineWidth = 2;
      g.stroke();
      g.restore();
      g.save();
      g.globalAlpha *= clamp(pop);
      drawLabelChip(g, cx - 12, above ? title.top - 58 : title.bottom + 28, text, RED, "#ffffff");
      g.restore();
    });
    if (!pointer.active) {
      g.globalAlpha = ramp(t, 4.6, 5) * leave;
      if (g.globalAlpha > 0) drawLabelChip(g, title.edges[0]!, title.top - 58, "4 to close before launch", GREEN, GROUND);
    }
    g.restore();
  },
};
