// The page's lint, run from web/ as `npm run lint` (`npm run lint -- --fix` mends what it can).
// It has a package of its own in lint/ because the page builds with a TypeScript the TypeScript
// rules cannot load; these rules read each file's syntax alone, without types.
import js from "@eslint/js";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import tseslint from "typescript-eslint";
import folders from "./folder-cycles.mjs";

// The shell module is the page's only way to its host: no other source file of the page reaches
// for the shell's marker or its command channel, or imports the module's inner files. (browser/
// plays the host, so it may.)
const marker = "__JORV_SHELL__";
const only = "Only web/src/shell/ reaches the host:";
const markerMessage = `${only} use its exports, not the shell's marker ${marker}.`;
const channelMessage = `${only} send commands through its exports, not to the ipc: channel.`;
const innerMessage = `${only} import the shell module itself ("../shell"), not its inner files.`;

// An import of the shell module's inner files; `allowed` names inner files a file may still import.
const innerImport = (allowed) => `/shell/(?!(${["index", ...allowed].join("|")})$)`;
const innerImports = (allowed) => [
  "error",
  { patterns: [{ regex: innerImport(allowed), message: innerMessage }] },
];
const hostSyntax = (allowed) => [
  "error",
  { selector: `Identifier[name='${marker}']`, message: markerMessage },
  { selector: `Literal[value=/${marker}/]`, message: markerMessage },
  { selector: `TemplateElement[value.raw=/${marker}/]`, message: markerMessage },
  { selector: "Literal[value=/^ipc:/i]", message: channelMessage },
  { selector: "TemplateElement[value.raw=/^ipc:/i]", message: channelMessage },
  // no-restricted-imports sees static imports and re-exports only. (A selector's regular
  // expression ends at its first slash, so the slashes are written \x2F.)
  {
    selector: `ImportExpression[source.value=/${innerImport(allowed).replaceAll("/", "\\x2F")}/]`,
    message: innerMessage,
  },
];

export default defineConfig([
  globalIgnores(["dist/", "coverage/", "lint/", "art/"]),
  // A disable comment that no longer disables anything goes.
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    plugins: { "import-x": importX, "react-hooks": reactHooks },
    settings: {
      // no-cycle follows the imports of .ts and .tsx files, read with the TypeScript parser.
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".json"] })],
    },
    rules: {
      "import-x/no-cycle": ["error", { ignoreExternal: true, includeTypes: true }],
      // The rules of hooks. The plugin's React Compiler rules are left out: the page is not built
      // with that compiler, and they flag what it does on purpose (a ref holding the newest props).
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Unused names are the compiler's (noUnusedLocals, noUnusedParameters).
      "@typescript-eslint/no-unused-vars": "off",
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "jorv-folders": folders },
    rules: { "jorv-folders/no-folder-cycle": "error" },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/shell/**"],
    rules: { "no-restricted-imports": innerImports([]), "no-restricted-syntax": hostSyntax([]) },
  },
  {
    // Tests may put the shell's test marker in place.
    files: ["src/**/*.test.{ts,tsx}"],
    ignores: ["src/shell/**"],
    rules: {
      "no-restricted-imports": innerImports(["test-marker"]),
      "no-restricted-syntax": hostSyntax(["test-marker"]),
    },
  },
]);
