// Rampwatch (site audit): the audits a launch needs are found failing one after another and
// handed to an agent as tasks; the word's second part fills with each task handed.
import { drawLabelChip, roomBelow, solid } from "../drawing";
import { ramp } from "../easing";
import { DISPLAY_FONT } from "../fonts";
import type { FrameContext, WordScene } from "../types";

const ORANGE = "#FB923C";
const BROWN = "#332013";
const RED = "#FF5A5A";
const GROUND = "#100b07";
const AUDITS = ["SEO", "Metadata", "Social previews", "Sitemap", "Speed"];
const ROW = 30;

const foundAt = (i: number) => 1.4 + 0.7 * i;
// How far an audit has been handed over (0 to 1).
const handed = (t: number, i: number) => ramp(t, foundAt(i) + 0.35, foundAt(i) + 0.6);

function fillFromBottom(f: FrameContext, share: number) {
  const { title } = f;
  return (g: CanvasRenderingContext2D) => {
    solid(BROWN)(g);
    if (share <= 0) return;
    const height = title.bottom - title.top;
    g.fillStyle = ORANGE;
    g.fillRect(0, title.bottom - share * height, f.w, share * height + 60);
    if (share >= 1) g.fillRect(0, 0, f.w, title.bottom);
  };
}

// The list of audits under the word, each found with a cross and handed on with an arrow.
function auditList(f: FrameContext) {
  const { g, t, title, pointer } = f;
  const x = title.box.x;
  g.save();
  g.font = `700 16px ${DISPLAY_FONT}`;
  g.textBaseline = "middle";
  AUDITS.forEach((audit, i) => {
    const found = ramp(t, foundAt(i), foundAt(i) + 0.2);
    if (found <= 0) return;
    const y = title.bottom + 40 + ROW * i;
    const alpha = g.globalAlpha;
    g.globalAlpha = alpha * found;
    g.fillStyle = RED;
    g.fillText("✕", x, y);
    g.fillStyle = "#ffffff";
    g.fillText(audit, x + 24, y);
    const done = handed(t, i);
    if (done > 0) {
      const after = x + 24 + g.measureText(audit).width + 14;
      g.globalAlpha = alpha * done;
      g.fillStyle = ORANGE;
      g.fillText("→", after + (1 - done) * -10, y);
      const under = pointer.active && pointer.y >= y - ROW / 2 && pointer.y < y + ROW / 2;
      g.fillStyle = "rgba(255, 255, 255, 0.75)";
      g.fillText(under ? `Task ${i + 1}: fix ${audit.toLowerCase()} and re-run the check` : `Agent task ${i + 1}`, after + 26, y);
    }
    g.globalAlpha = alpha;
  });
  g.restore();
}

export const rampwatch: WordScene = {
  word: "RAMPWATCH",
  split: [4],
  loop: 9.5,
  still: 6.4,
  draw(f) {
    const { g, w, h, t, title } = f;
    g.fillStyle = GROUND;
    g.fillRect(0, 0, w, h);
    const recede = 1 - ramp(t, 7.4, 8.1);
    const share = (AUDITS.reduce((sum, _, i) => sum + handed(t, i), 0) / AUDITS.length) * recede;
    f.letters(0, solid("#ffffff"), 0, 8);
    f.letters(1, fillFromBottom(f, share), 0.5, 8.15);
    g.save();
    g.globalAlpha = recede;
    if (roomBelow(title) >= 190) auditList(f);
    if (t >= 1.4 && t < 7.8) {
      const count = AUDITS.filter((_, i) => handed(t, i) >= 1).length;
      drawLabelChip(g, title.parts[1]!.x0, title.top - 58, `${count} of ${AUDITS.length} audits handed to your agent`, ORANGE, "#0a0a0a");
    }
    g.restore();
  },
};
