import { describe, expect, it, vi } from "vitest";

vi.mock("../shell", async () => (await import("../testing/fakeShell")).shellModule());

import { catalogEntries, productStyle, selectedEntry } from "./catalog";
import { catalogElementId } from "./catalogElementId";

describe("catalogElementId", () => {
  it.each([
    ["Lumenframe", "catalog-lumenframe"],
    ["VANTREL", "catalog-vantrel"],
    ["Ab C.d", "catalog-ab-c-d"],
    ["a  --  b", "catalog-a-b"],
    ["Ünïcode 2", "catalog--n-code-2"],
  ])("%s gives %s", (name, id) => {
    expect(catalogElementId(name)).toBe(id);
  });

  it("gives every catalog product its own id", () => {
    expect(new Set(catalogEntries.map((e) => catalogElementId(e.name))).size).toBe(catalogEntries.length);
  });
});

describe("productStyle", () => {
  it("draws a monogram for VANTREL and for names the catalog does not know", () => {
    expect(productStyle("VANTREL")).toEqual({ mono: "V", accent: "#FF3B3B" });
    expect(productStyle("zephyr")).toEqual({ mono: "z", accent: "#9a9a9f" });
    expect(productStyle("constructor")).toEqual({ mono: "c", accent: "#9a9a9f" });
    expect(productStyle("")).toEqual({ mono: "", accent: "#9a9a9f" });
  });

  it("gives every other catalog product an icon in its accent", () => {
    for (const { name } of catalogEntries.filter((e) => e.name !== "VANTREL")) {
      const style = productStyle(name);
      expect(style.accent).toMatch(/^#[0-9a-f]{6}$/i);
      if (!("icon" in style)) throw new Error(`${name} has no icon`);
      expect("file" in style.icon ? style.icon.file : style.icon.markup).toMatch("file" in style.icon ? /\S/ : /^<svg /);
    }
  });
});

describe("selectedEntry", () => {
  it.each([
    [null, "Lumenframe", "desktop-apps"],
    ["Nothing like it", "Lumenframe", "desktop-apps"],
    ["Quillary", "Quillary", "browser-apps"],
    ["pagewright", "Lumenframe", "desktop-apps"],
  ])("%j shows %s of %s", (picked, name, group) => {
    const selected = selectedEntry(picked);
    expect([selected.entry.name, selected.group.id]).toEqual([name, group]);
  });
});
