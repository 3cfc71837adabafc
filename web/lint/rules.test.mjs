// The lint's own rules: the page's host surface (with the page's own configuration) and the
// folder cycles (on a small tree of folders written for the test).
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { ESLint, Linter } from "eslint";
import tseslint from "typescript-eslint";
import folders from "./folder-cycles.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const eslint = new ESLint({ cwd: web, overrideConfigFile: join(web, "lint/eslint.config.mjs") });

// The rules a text breaks, as "line:rule", when it is the page's file at `path` (under web/).
async function broken(path, text) {
  const [result] = await eslint.lintText(text, { filePath: join(web, path) });
  return result.messages.map((m) => `${m.line}:${m.ruleId}`);
}

describe("the page's host surface", () => {
  const imports = "no-restricted-imports";
  const syntax = "no-restricted-syntax";
  const cases = [
    // [what, file, text, rules broken]
    ["an inner file of the shell", "src/account/a.ts", 'import { a } from "../shell/host";', [imports]],
    ["a type from an inner file", "src/account/a.ts", 'import type { A } from "../shell/updater";', [imports]],
    ["a re-export of an inner file", "src/account/a.ts", 'export { a } from "../shell/host";', [imports]],
    ["all of an inner file", "src/account/a.ts", 'export * from "../shell/updater";', [imports]],
    ["an inner file, from deeper", "src/heroes/x/a.ts", 'import { a } from "../../shell/host";', [imports]],
    ["an inner file, from src/ itself", "src/main.tsx", 'import { a } from "./shell/host";', [imports]],
    ["an inner file, imported later", "src/account/a.ts", 'export const m = import("../shell/host");', [syntax]],
    ["the shell's index by name", "src/account/a.ts", 'export { a } from "../shell/index.ts";', [imports]],
    ["the test marker outside tests", "src/account/a.ts", 'import { m } from "../shell/test-marker";', [imports]],
    ["an inner file in a test", "src/account/a.test.ts", 'import { a } from "../shell/host";', [imports]],
    ["the marker", "src/account/a.ts", "export const g = window.__JORV_SHELL__;", [syntax]],
    ["the marker by name", "src/account/a.ts", 'Object.defineProperty(window, "__JORV_SHELL__", {});', [syntax]],
    ["the marker in a template", "src/account/a.ts", "export const t = `${1}__JORV_SHELL__`;", [syntax]],
    ["the channel", "src/account/a.ts", 'export const j = fetch("ipc://localhost/app%7Cversion");', [syntax]],
    ["the channel in a template", "src/account/a.ts", "export const k = (n: string) => `ipc://x/${n}`;", [syntax]],
    ["the channel in capitals", "src/account/a.ts", "export const l = 'IPC:';", [syntax]],
    ["the channel in markup", "src/account/a.tsx", 'export const x = <a href="ipc://localhost/">x</a>;', [syntax]],
    ["the shell module", "src/account/a.ts", 'import { invoke } from "../shell";', []],
    ["the shell's index", "src/account/a.ts", 'import { invoke } from "../shell/index";', []],
    ["the test marker in a test", "src/account/a.test.tsx", 'import { m } from "../shell/test-marker";', []],
    ["the shell module's own files", "src/shell/a.ts", 'import { a } from "./host";\nexport const m = a;', []],
    ["the marker in the shell module", "src/shell/a.ts", "export const m = window.__JORV_SHELL__;", []],
    ["the browser suite, which plays the host", "browser/a.ts", 'fetch("ipc://localhost/x");', []],
  ];
  for (const [what, path, text, rules] of cases)
    it(`${rules.length ? "refuses" : "allows"} ${what}`, async () => {
      assert.deepEqual(
        (await broken(path, text)).map((m) => m.replace(/^\d+:/, "")),
        rules,
      );
    });
});

describe("folder cycles", () => {
  const root = mkdtempSync(join(tmpdir(), "jorv-folders-"));
  after(() => rmSync(root, { recursive: true, force: true }));
  // a → b → c, and whatever each case adds.
  const tree = {
    "a/one.ts": 'import { b } from "../b/two";',
    "b/two.ts": 'import { c } from "../c/three";\nexport const b = c;',
    "c/three.ts": "export const c = 1;",
    "c/three.test.ts": 'import { one } from "../a/one";', // a test is outside the page's graph
    "testing/fixture.ts": 'import { one } from "../a/one";', // and so is the test support
    "c/helper.ts": 'import { f } from "../testing/fixture";',
  };
  for (const [path, text] of Object.entries(tree)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  const linter = new Linter({ cwd: root });
  const config = [
    {
      files: ["**/*.ts"],
      languageOptions: { parser: tseslint.parser },
      plugins: { folders },
      rules: { "folders/no-folder-cycle": ["error", { root }] },
    },
  ];
  const cycles = (path, text) =>
    linter.verify(text, config, { filename: join(root, path) }).map((m) => m.message);

  it("refuses an import of a folder that leads back", () => {
    const [message, ...rest] = cycles("c/four.ts", 'import { one } from "../a/one";');
    assert.deepEqual(rest, []);
    const back = "a/one.ts → ../b/two, b/two.ts → ../c/three";
    assert.ok(message.startsWith(`c/ imports a/ here, and a/ imports c/ back (${back}).`), message);
  });
  it("refuses type imports and later imports alike", () => {
    assert.equal(cycles("b/five.ts", 'import type { A } from "../a/one";').length, 1);
    assert.equal(cycles("b/five.ts", 'export const a = import("../a/one");').length, 1);
  });
  it("allows imports along the folders' direction, within a folder, and from tests", () => {
    assert.deepEqual(cycles("a/six.ts", 'import { c } from "../c/three";\nimport { one } from "./one";'), []);
    assert.deepEqual(cycles("c/seven.test.ts", 'import { one } from "../a/one";'), []);
    assert.deepEqual(cycles("testing/eight.ts", 'import { one } from "../a/one";'), []);
  });
});
