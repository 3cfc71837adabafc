import { spawnSync } from "node:child_process";
import { parse as parseToml } from "smol-toml";
import { describe, expect, it } from "vitest";
import { mcpSetupSnippet } from "./mcpSetupSnippet";

const configuration = (command: string) => ({ allowed_roots: ["/work"], args: ["lumenframe"], command });
const CLAUDE_ARGS = ["mcp", "add", "--transport", "stdio", "--scope", "user", "jorv-lumenframe", "--"];

const WINDOWS = "C:\\Program Files\\JORV Hub\\jorv-mcp.exe";

describe("the three texts for an ordinary Windows path", () => {
  it.each([
    ["Codex", '[mcp_servers.jorv_lumenframe]\ncommand = "C:\\\\Program Files\\\\JORV Hub\\\\jorv-mcp.exe"\nargs = ["lumenframe"]'],
    ["Claude Code", 'claude mcp add --transport stdio --scope user jorv-lumenframe -- "C:\\Program Files\\JORV Hub\\jorv-mcp.exe" lumenframe'],
    [
      "OpenCode",
      [
        "{",
        '  "mcp": {',
        '    "servers": {',
        '      "jorv-lumenframe": {',
        '        "type": "local",',
        '        "command": [',
        '          "C:\\\\Program Files\\\\JORV Hub\\\\jorv-mcp.exe",',
        '          "lumenframe"',
        "        ]",
        "      }",
        "    }",
        "  }",
        "}",
      ].join("\n"),
    ],
  ] as const)("%s", (client, text) => {
    expect(mcpSetupSnippet(client, configuration(WINDOWS))).toBe(text);
  });
});

// Paths a launcher may really live under, on both kinds of host.
const PATHS = [
  "/opt/JORV Hub/bin/jorv-mcp",
  "/home/zoë/Übung/日本/jorv-mcp",
  "/srv/o'brien/jorv-mcp",
  '/srv/say "hi"/jorv-mcp',
  "/srv/$HOME/jorv-mcp",
  "/srv/`id`/jorv-mcp",
  "/srv/back\\slash\\\\/jorv-mcp",
  "/srv/wow!!/jorv-mcp",
  "/srv/it's $5 \"off\"/jorv-mcp",
  "/srv/tab\tand\x7fdel/jorv-mcp",
  WINDOWS,
  "C:\\Users\\Zoë Ångström\\AppData\\Local\\JORV Hub\\jorv-mcp.exe",
  "\\\\server\\share\\JORV Hub\\jorv-mcp.exe",
  "D:\\Tools $1\\it’s `x`\\jorv-mcp.exe",
];

describe("Codex and OpenCode texts read back with real parsers", () => {
  it.each(PATHS)("%s", (path) => {
    const toml = parseToml(mcpSetupSnippet("Codex", configuration(path)));
    expect(toml).toEqual({ mcp_servers: { jorv_lumenframe: { command: path, args: ["lumenframe"] } } });
    const json: unknown = JSON.parse(mcpSetupSnippet("OpenCode", configuration(path)));
    expect(json).toEqual({ mcp: { servers: { "jorv-lumenframe": { type: "local", command: [path, "lumenframe"] } } } });
  });
});

// What a shell hands the claude program for the line, read back through NUL-separated output.
function shellSplit(shell: "bash -i" | "sh", line: string): string[] {
  const define = `claude() { printf '%s\\0' "$@"; }`;
  const run =
    shell === "sh"
      ? spawnSync("sh", ["-c", `${define}\n${line}`], { encoding: "utf8" })
      : // An interactive shell, as in a terminal: history expansion is on.
        spawnSync("bash", ["--norc", "--noprofile", "-i"], { input: `${define}\n${line}\n`, encoding: "utf8" });
  return run.stdout.split("\0").slice(0, -1);
}

describe("the Claude Code line, split as a shell splits it", () => {
  // A terminal's line editor takes a typed tab or DEL as a key, whatever the quoting: those
  // paths are split by a shell reading a script only.
  const typed = (path: string) => !/[\t\x7f]/.test(path);
  const posix = PATHS.filter((p) => p.startsWith("/"));
  const runs = posix.flatMap((path) => [
    ...(typed(path) ? [{ shell: "bash -i" as const, path }] : []),
    { shell: "sh" as const, path },
  ]);
  it.each(runs)(
    "$shell: $path",
    ({ shell, path }) => {
      expect(shellSplit(shell, mcpSetupSnippet("Claude Code", configuration(path)))).toEqual([...CLAUDE_ARGS, path, "lumenframe"]);
    },
  );

  // No PowerShell here: its quoting rules are written out by hand.
  it.each([
    ["C:\\Users\\Zoë Ångström\\jorv-mcp.exe", '"C:\\Users\\Zoë Ångström\\jorv-mcp.exe"'],
    ["C:\\Users\\o'brien\\jorv-mcp.exe", `"C:\\Users\\o'brien\\jorv-mcp.exe"`],
    ["\\\\server\\share\\jorv-mcp.exe", '"\\\\server\\share\\jorv-mcp.exe"'],
    ["D:\\Tools $1\\jorv-mcp.exe", "'D:\\Tools $1\\jorv-mcp.exe'"],
    ["D:\\it’s `x`\\jorv-mcp.exe", "'D:\\it’’s `x`\\jorv-mcp.exe'"],
    ["D:\\o'brien $x\\jorv-mcp.exe", "'D:\\o''brien $x\\jorv-mcp.exe'"],
  ])("PowerShell: %s", (path, word) => {
    expect(mcpSetupSnippet("Claude Code", configuration(path))).toBe(
      `claude mcp add --transport stdio --scope user jorv-lumenframe -- ${word} lumenframe`,
    );
  });
});
