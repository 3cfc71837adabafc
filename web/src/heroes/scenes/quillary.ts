// Quillary (song to lyric video): a short song plays, each lyric word pops into the word's
// second part over the ones sung before it, and below the word the line, the waveform and
// the time follow the song.
import { drawLabelChip, roomBelow, solid } from "../drawing";
import { clamp, easeOutBack, hash01, ramp } from "../easing";
import { DISPLAY_FONT, HEAVY_FONT } from "../fonts";
import type { FrameContext, WordScene } from "../types";

const PINK = "#FF4D6D";
const GOLD = "#FFC371";
const MAGENTA = "#C2268F";
const PLUM = "#3B0A6B";
const SONG = 5.6;
const SONG_START = 1.4;
const LYRICS = [
  { text: "DROP", at: 0.3 },
  { text: "IN A", at: 0.9 },
  { text: "SONG", at: 1.5 },
  { text: "GET A", at: 2.6 },
  { text: "LYRIC", at: 3.2 },
  { text: "VIDEO", at: 3.8 },
];

// Where the song is: its own clock, or the pointer across the title box.
function songTime(f: FrameContext) {
  const { box } = f.title;
  if (f.pointer.active) return box.w > 0 ? clamp((f.pointer.x - box.x) / box.w) * SONG : 0;
  return clamp(f.t - SONG_START, 0, SONG);
}

const currentWord = (song: number) => LYRICS.reduce((found, word, i) => (word.at <= song ? i : found), -1);

// The sung word at 1.15 times the word size over its shadow, with up to three earlier words
// stepped behind it, all inside the second part's letters.
function lyricFill(f: FrameContext, song: number, current: number) {
  const { title } = f;
  const part = title.parts[1]!;
  const centre = (part.x0 + part.x1) / 2;
  return (g: CanvasRenderingContext2D) => {
    solid(PINK)(g);
    if (current < 0) return;
    g.font = `900 ${title.size * 1.15}px ${HEAVY_FONT}`;
    g.textAlign = "center";
    g.textBaseline = "alphabetic";
    for (let back = Math.min(3, current); back >= 1; back--) {
      g.globalAlpha = Math.max(0, 1 - 0.22 * back);
      g.fillStyle = back === 1 ? MAGENTA : PLUM;
      g.fillText(LYRICS[current - back]!.text, centre - 34 * back, title.bottom + 6 * back);
    }
    const pop = 0.7 + 0.3 * easeOutBack(ramp(song - LYRICS[current]!.at, 0, 0.28));
    g.globalAlpha = 1;
    g.save();
    g.translate(centre, title.bottom);
    g.scale(pop, pop);
    g.fillStyle = PLUM;
    g.fillText(LYRICS[current]!.text, 6, 6);
    g.fillStyle = "#ffffff";
    g.fillText(LYRICS[current]!.text, 0, 0);
    g.restore();
  };
}

// The line being sung, the waveform with the words' marks and the play-head, and the time.
function songBlock(f: FrameContext, song: number, current: number) {
  const { g, t, title } = f;
  const { box } = title;
  g.save();
  g.globalAlpha = ramp(t, 1.2, 1.7) * (1 - ramp(t, 7.2, 7.7));
  const first = current < 3 ? 0 : 3;
  g.font = `800 24px ${DISPLAY_FONT}`;
  g.textAlign = "left";
  g.textBaseline = "top";
  let x = box.x;
  for (let i = first; i < first + 3; i++) {
    g.fillStyle = i === current ? GOLD : i < current ? "#ffffff" : "rgba(255, 255, 255, 0.35)";
    g.fillText(LYRICS[i]!.text, x, title.bottom + 44);
    x += g.measureText(LYRICS[i]!.text).width + 14;
  }
  drawLabelChip(g, box.x + box.w, title.bottom + 40, `0:0${Math.floor(song)}`, "#ffffff", "#0a0a0a", "right");

  const base = title.bottom + 120;
  const played = box.x + (song / SONG) * box.w;
  for (let bx = box.x, i = 0; bx + 3 <= box.x + box.w; bx += 5, i++) {
    const height = 46 * (0.2 + 0.8 * hash01(i) * (0.6 + 0.4 * Math.sin(i * 0.13)));
    g.fillStyle = bx < played ? PINK : "rgba(255, 255, 255, 0.25)";
    g.fillRect(bx, base - height, 3, height);
  }
  g.fillStyle = GOLD;
  for (const word of LYRICS) g.fillRect(box.x + (word.at / SONG) * box.w - 1, base + 4, 3, 8);
  g.fillStyle = "#ffffff";
  g.fillRect(played - 1, base - 52, 2, 64);
  g.restore();
}

export const quillary: WordScene = {
  word: "QUILLARY",
  split: [5],
  loop: 9,
  still: 5.35,
  hold: [1.4, 7.0],
  draw(f) {
    const { g, w, h, t, title } = f;
    g.fillStyle = "#14041f";
    g.fillRect(0, 0, w, h);
    const song = songTime(f);
    const current = t > 1.2 && t < 7.7 ? currentWord(song) : -1;
    const flash = current >= 0 && song - LYRICS[current]!.at < 0.12;
    f.letters(0, solid(flash ? GOLD : "#ffffff"), 0, 7.8);
    f.letters(1, lyricFill(f, song, current), 0.5, 7.9);
    if (roomBelow(title) >= 120) songBlock(f, song, current);
  },
};
