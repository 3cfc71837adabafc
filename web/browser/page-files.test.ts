// The built page ships exactly the files the hub's asset table is made for: the page, one
// script, one stylesheet, the logo, the eight featured photographs and five product images.
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const dist = process.env.JORV_PAGE_DIST ?? join(__dirname, "..", "dist");

describe("the built page's files", () => {
  it("are the seventeen the hub carries", () => {
    expect(readdirSync(dist).sort()).toEqual(["assets", "index.html"]);
    const assets = readdirSync(join(dist, "assets"));
    expect(assets).toHaveLength(16);
    // Every asset name carries its content hash.
    const stems = assets.map((name) => name.replace(/-[\w-]{8}\.(\w+)$/, ".$1")).sort();
    expect(stems).toEqual([
      "dotwright-portrait.png",
      "dotwright-sprites.png",
      "dotwright.svg",
      "glyphmill.svg",
      "index.css",
      "index.js",
      "logo.png",
      "lumenframe.svg",
      ...Array.from({ length: 8 }, (_, i) => `photo-0${i + 1}.webp`),
    ]);
  });
});
