// Makes the hub's logo, src/assets/logo.png: a bone tile with a black hook mark and an
// orange spark. Run: node art/make-logo.mjs
import { writeFileSync } from "node:fs";
import { encodePng, hex, rasterise, roundedSquare, rect, ring, and } from "./png.mjs";

const size = 128;
const bone = hex("#ededee"), ink = hex("#0d0d0e"), spark = hex("#ff6c2f");
const rgba = rasterise(size, [
  [roundedSquare(4, 4, 124, 124, 28), bone],
  // The hook: a stem that turns into a half ring at its foot.
  [rect(70, 26, 86, 74), ink],
  [and(ring(58, 74, 12, 28), (_x, y) => y >= 74), ink],
  [rect(30, 62, 46, 74), ink],
  [roundedSquare(30, 26, 54, 50, 6), spark],
]);
writeFileSync(new URL("../src/assets/logo.png", import.meta.url), encodePng(size, size, rgba));
