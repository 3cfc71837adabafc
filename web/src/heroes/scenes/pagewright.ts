// Pagewright (website building): a browser frame around the word fills with the layout's
// blocks, first as a wireframe and then styled, while the second part is built of bricks.
import { drawLabelChip, roomBelow, solid } from "../drawing";
import { clamp, easeOutBack, ramp } from "../easing";
import type { Box, FrameContext, WordScene } from "../types";

const CYAN = "#22D3EE";
const TEAL = "#0C2C33";
const GROUND = "#061216";
const BRICKS = ["#7fe7f5", "#bff4fb"];
const STYLED = 4.3;
const BAR = 30;
// The share of the distance to the pointer's width the frame moves each frame.
const FOLLOW = 0.15;
const MIN_FRAME = 300;
// Room between the frame's outline and the word: the frame's padding and the hero block's.
const WORD_INSET = 24;

interface Memory {
  width: number;
}

// The frame's width at rest: the title box's, widened where the word fills the box so that
// the word's ink stays inside the outline with the hero block round it.
function restingWidth({ box, edges }: FrameContext["title"]) {
  return Math.max(box.w, edges[edges.length - 1]! - edges[0]! + 2 * WORD_INSET);
}

// The frame's width: at rest, or narrowed by the pointer's x.
function frameWidth(f: FrameContext<Memory>) {
  const { mem } = f;
  const { box } = f.title;
  const full = restingWidth(f.title);
  const floor = Math.min(MIN_FRAME, full);
  const target = f.pointer.active ? clamp(f.pointer.x - box.x, floor, full) : full;
  mem.width += (target - mem.width) * (f.still ? 1 : FOLLOW);
  return mem.width;
}

// The layout's blocks inside the frame: a header bar, the hero block round the word, and
// (with room below) two rows of cards.
function blocks(frame: Box, f: FrameContext, cards: boolean): Box[] {
  const { title } = f;
  const inner = { x: frame.x + 12, w: frame.w - 24 };
  const list: Box[] = [
    { x: inner.x, y: frame.y + BAR + 10, w: inner.w, h: 22 },
    { x: inner.x, y: title.top - 12, w: inner.w, h: title.bottom - title.top + 24 },
  ];
  if (cards) {
    const columns = frame.w > 760 ? 3 : frame.w > 480 ? 2 : 1;
    const width = (inner.w - 12 * (columns - 1)) / columns;
    for (let row = 0; row < 2; row++)
      for (let c = 0; c < columns; c++) list.push({ x: inner.x + c * (width + 12), y: title.bottom + 24 + row * 52, w: width, h: 42 });
  }
  return list;
}

function bricks(f: FrameContext) {
  const { t, title } = f;
  const part = title.parts[1]!;
  const size = (title.bottom - title.top) / 4;
  const columns = Math.max(1, Math.ceil((part.x1 - part.x0 + 60) / size));
  return (g: CanvasRenderingContext2D) => {
    g.fillStyle = TEAL;
    g.fillRect(0, 0, f.w, f.h);
    // Bottom row first, each brick dropping into place in turn.
    for (let row = 0; row < 4; row++)
      for (let c = 0; c < columns; c++) {
        const k = row * columns + c;
        const drop = easeOutBack(ramp(t, 1.4 + 0.035 * k, 1.4 + 0.035 * k + 0.3));
        if (drop <= 0) continue;
        const y = title.bottom - (row + 1) * size - (1 - drop) * (title.bottom - title.top);
        g.fillStyle = t >= STYLED && k % 3 === 0 ? CYAN : BRICKS[(row + c) % 2]!;
        g.fillRect(part.x0 + c * size + 1, y + 1, size - 2, size - 2);
      }
  };
}

export const pagewright: WordScene<Memory> = {
  word: "PAGEWRIGHT",
  split: [4],
  loop: 9,
  still: 6,
  memory: () => ({ width: 0 }),
  layout(mem, title) {
    mem.width = restingWidth(title);
  },
  draw(f) {
    const { g, w, h, t, title, pointer } = f;
    g.fillStyle = GROUND;
    g.fillRect(0, 0, w, h);
    const width = frameWidth(f);
    const cards = roomBelow(title) >= 140;
    const frame: Box = {
      x: title.box.x + (title.box.w - width) / 2,
      y: title.top - BAR - 54,
      w: width,
      h: (cards ? title.bottom + 24 + 2 * 52 : title.bottom + 12) + 12 - (title.top - BAR - 54),
    };
    const styled = ramp(t, STYLED, STYLED + 1);

    g.save();
    g.strokeStyle = CYAN;
    g.lineWidth = 1.5;
    g.beginPath();
    g.roundRect(frame.x, frame.y, frame.w, frame.h, 10);
    g.stroke();
    g.beginPath();
    g.moveTo(frame.x, frame.y + BAR);
    g.lineTo(frame.x + frame.w, frame.y + BAR);
    g.stroke();
    g.fillStyle = CYAN;
    for (let i = 0; i < 3; i++) {
      g.beginPath();
      g.arc(frame.x + 16 + i * 14, frame.y + BAR / 2, 4, 0, Math.PI * 2);
      g.fill();
    }
    blocks(frame, f, cards).forEach((block, i) => {
      const shown = ramp(t, 1.3 + 0.22 * i, 1.5 + 0.22 * i);
      if (shown <= 0) return;
      g.globalAlpha = shown;
      g.beginPath();
      g.roundRect(block.x, block.y, block.w, block.h, 6);
      if (styled > 0) {
        g.fillStyle = `rgba(12, 44, 51, ${styled})`;
        g.fill();
      }
      g.setLineDash(t < STYLED ? [6, 5] : []);
      g.strokeStyle = t < STYLED ? "rgba(34, 211, 238, 0.6)" : "rgba(34, 211, 238, 0.35)";
      g.stroke();
    });
    g.restore();

    f.letters(0, solid("#ffffff"), 0, 7.7);
    f.letters(1, bricks(f), 0.5, 7.85);
    const chip = pointer.active ? `${Math.round(width)} px wide` : t < STYLED ? "Wireframe" : "Styled";
    drawLabelChip(g, frame.x + frame.w - 10, frame.y, chip, CYAN, "#0a0a0a", "right");
  },
};
