// The shell module is the page's only way to its host: no other source file reaches for
// the shell's marker or its command channel, or imports the module's inner files.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const root = join(__dirname, "..");

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return path === __dirname ? [] : sources(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

describe("the page's host surface", () => {
  it("is reached only through the shell module", () => {
    const offenders = sources(root).flatMap((file) => {
      const text = readFileSync(file, "utf8");
      const found: string[] = [];
      if (text.includes("__JORV_SHELL__")) found.push("uses the shell marker");
      if (/["'`]ipc:/.test(text)) found.push("names the command channel");
      // Tests may put the test marker in place.
      const inner = /from\s+["'][^"']*\/shell\/(?!index["'])([^"']+)["']/g;
      for (const [, name] of text.matchAll(inner))
        if (!(name === "test-marker" && /\.test\.tsx?$/.test(file))) found.push("imports an inner file of the shell module");
      return found.map((what) => `${relative(root, file)} ${what}`);
    });
    expect(offenders).toEqual([]);
  });
});
