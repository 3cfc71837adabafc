// The built page ships only the files the hub's asset table is made for: the page, one
// script, one stylesheet, the logo, up to eight photographs and up to five product images.
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const dist = process.env.JORV_PAGE_DIST ?? join(__dirname, "..", "dist");

describe("the built page's files", () => {
  it("stay within what the hub carries", () => {
    expect(readdirSync(dist).sort()).toEqual(["assets", "index.html"]);
    const assets = readdirSync(join(dist, "assets"));
    const kind = (pattern: RegExp) => assets.filter((name) => pattern.test(name));
    const productImages = kind(/\.(svg|png)$/).filter((name) => !name.startsWith("logo-"));
    expect(kind(/\.js$/)).toHaveLength(1);
    expect(kind(/\.css$/)).toHaveLength(1);
    expect(kind(/^logo-.*\.png$/)).toHaveLength(1);
    expect(kind(/\.webp$/).length).toBeLessThanOrEqual(8);
    expect(productImages.length).toBeLessThanOrEqual(5);
    expect(assets.length - productImages.length - kind(/\.webp$/).length).toBe(3);
    // Glyphmill's icon is a file of its own, because its hero loads it as an image.
    expect(productImages.some((name) => name.startsWith("glyphmill-"))).toBe(true);
  });
});
