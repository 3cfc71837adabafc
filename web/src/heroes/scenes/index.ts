import type { WordScene } from "../types";
import { clickery } from "./clickery";
import { dotwright } from "./dotwright";
import { glyphmill } from "./glyphmill";
import { marrowby } from "./marrowby";
import { pagewright } from "./pagewright";
import { plainform } from "./plainform";
import { quillary } from "./quillary";
import { rampwatch } from "./rampwatch";
import { sketchplan } from "./sketchplan";
import { tallowin } from "./tallowin";
import { vantrel } from "./vantrel";
import { wardlight } from "./wardlight";

// The word scene of each product that has one, by product name.
export const wordScenes: Readonly<Record<string, WordScene>> = {
  Quillary: quillary,
  Marrowby: marrowby,
  Dotwright: dotwright,
  VANTREL: vantrel,
  Tallowin: tallowin,
  Wardlight: wardlight,
  Plainform: plainform,
  Sketchplan: sketchplan,
  Glyphmill: glyphmill,
  Rampwatch: rampwatch,
  Clickery: clickery,
  Pagewright: pagewright,
};
