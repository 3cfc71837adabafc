import { DISPLAY_FONT } from "./fonts";
import type { FrameContext, TitleGeometry } from "./types";

const CHIP_HEIGHT = 30;

// A rounded label 30 px high from y; left-aligned chips start at x, right-aligned ones end
// there. Returns the chip's width.
export function drawLabelChip(
  g: CanvasRenderingContext2D,
  x: number,
  y: number,
  text: string,
  background = "#ffffff",
  colour = "#0a0a0a",
  align: "left" | "right" = "left",
): number {
  g.save();
  g.font = `700 15px ${DISPLAY_FONT}`;
  if ("letterSpacing" in g) g.letterSpacing = "0px";
  const width = g.measureText(text).width + 20;
  const left = align === "right" ? x - width : x;
  g.fillStyle = background;
  g.beginPath();
  g.roundRect(left, y, width, CHIP_HEIGHT, 6);
  g.fill();
  g.fillStyle = colour;
  g.textAlign = "left";
  g.textBaseline = "middle";
  g.fillText(text, left + 10, y + 15.5);
  g.restore();
  return width;
}

// A check box with its label (and an optional note after it); the box's top is 13 px
// above y. With progress the box fills and its tick draws, short stroke first.
export function drawCheckRow(
  g: CanvasRenderingContext2D,
  x: number,
  y: number,
  label: string,
  progress: number,
  colour: string,
  note?: string,
) {
  g.save();
  const top = y - 13;
  g.beginPath();
  g.roundRect(x, top, 18, 18, 4);
  if (progress > 0) {
    g.fillStyle = colour;
    g.fill();
  }
  g.lineWidth = 2;
  g.strokeStyle = progress > 0 ? colour : "rgba(255, 255, 255, 0.6)";
  g.stroke();
  if (progress > 0) {
    // The tick: from (4, 9.5) down to (7.5, 13), then up to (14, 5.5), in box units.
    const short = Math.min(1, progress * 2);
    const long = Math.max(0, progress * 2 - 1);
    g.strokeStyle = "#0a0a0a";
    g.lineWidth = 2.4;
    g.lineCap = "round";
    g.lineJoin = "round";
    g.beginPath();
    g.moveTo(x + 4, top + 9.5);
    g.lineTo(x + 4 + 3.5 * short, top + 9.5 + 3.5 * short);
    if (long > 0) g.lineTo(x + 7.5 + 6.5 * long, top + 13 - 7.5 * long);
    g.stroke();
  }
  g.textAlign = "left";
  g.textBaseline = "alphabetic";
  g.fillStyle = "#ffffff";
  g.font = `700 16px ${DISPLAY_FONT}`;
  if ("letterSpacing" in g) g.letterSpacing = "0px";
  g.fillText(label, x + 30, y);
  if (note) {
    const after = x + 30 + g.measureText(label).width + 12;
    g.fillStyle = "rgba(255, 255, 255, 0.6)";
    g.font = `600 15px ${DISPLAY_FONT}`;
    g.fillText(note, after, y);
  }
  g.restore();
}

// The height free between the word's bottom and the title box's bottom: the lower blocks of
// a scene are left out when it is too small for them.
export const roomBelow = (title: TitleGeometry) => title.box.y + title.box.h - title.bottom;

// Real time in milliseconds for blinking and scrolling, or the scene time when the frame
// stands still, so a still frame is always the same picture.
export const sceneClock = (f: Pick<FrameContext, "still" | "t" | "now">) => (f.still ? f.t * 1000 : f.now);

// A whole-canvas fill for a part's letters.
export const solid = (colour: string) => (g: CanvasRenderingContext2D) => {
  g.fillStyle = colour;
  g.fillRect(0, 0, g.canvas.width, g.canvas.height);
};
