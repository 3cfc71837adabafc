// Makes the hub's logo, a bone tile with a black hook mark and an orange spark: the page's
// src/assets/logo.png and the window's ../icons/icon.png and ../icons/icon.ico.
// Run: node art/make-logo.mjs
import { writeFileSync } from "node:fs";
import { encodePng, hex, rasterise, roundedSquare, rect, ring, and } from "./png.mjs";

const bone = hex("#ededee"), ink = hex("#0d0d0e"), spark = hex("#ff6c2f");
// Drawn on a 128-pixel grid, scaled to each size.
const layers = [
  [roundedSquare(4, 4, 124, 124, 28), bone],
  // The hook: a stem that turns into a half ring at its foot.
  [rect(70, 26, 86, 74), ink],
  [and(ring(58, 74, 12, 28), (_x, y) => y >= 74), ink],
  [rect(30, 62, 46, 74), ink],
  [roundedSquare(30, 26, 54, 50, 6), spark],
];
const logo = (size) => {
  const k = 128 / size;
  const scaled = layers.map(([inside, colour]) => [(x, y) => inside(x * k, y * k), colour]);
  return encodePng(size, size, rasterise(size, scaled));
};

// An icon file of PNG images, one a size (a width or height of 256 is written as 0).
function ico(sizes) {
  const images = sizes.map(logo);
  const header = Buffer.alloc(6 + 16 * sizes.length);
  header.writeUInt16LE(1, 2); // type: icon
  header.writeUInt16LE(sizes.length, 4);
  let offset = header.length;
  sizes.forEach((size, i) => {
    const entry = 6 + 16 * i;
    header[entry] = header[entry + 1] = size % 256;
    header.writeUInt16LE(1, entry + 4); // colour planes
    header.writeUInt16LE(32, entry + 6); // bits a pixel
    header.writeUInt32LE(images[i].length, entry + 8);
    header.writeUInt32LE(offset, entry + 12);
    offset += images[i].length;
  });
  return Buffer.concat([header, ...images]);
}

writeFileSync(new URL("../src/assets/logo.png", import.meta.url), logo(128));
writeFileSync(new URL("../../icons/icon.png", import.meta.url), logo(32));
writeFileSync(new URL("../../icons/icon.ico", import.meta.url), ico([16, 32, 48, 64, 128, 256]));
