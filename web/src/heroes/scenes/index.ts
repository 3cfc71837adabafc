import type { WordScene } from "../types";
import { clickery } from "./clickery";
import { dotwright } from "./dotwright";
import { sketchplan } from "./sketchplan";

// The word scene of each product that has one, by product name.
export const wordScenes: Readonly<Record<string, WordScene>> = {
  Dotwright: dotwright,
  Sketchplan: sketchplan,
  Clickery: clickery,
};
