import type { McpClientConfiguration } from "../session/records";

export const MCP_CLIENTS = ["Codex", "Claude Code", "OpenCode"] as const;
export type McpClient = (typeof MCP_CLIENTS)[number];

const SERVER_ARGUMENT = "lumenframe";

// A JSON string, except that DEL is escaped too: TOML's basic strings refuse it raw.
const tomlString = (text: string) => JSON.stringify(text).replace(/\x7f/g, "\\u007f");

// A Windows hub names its launcher with a drive letter or a share.
const isWindowsPath = (path: string) => /^([A-Za-z]:[\\/]|\\\\)/.test(path);

// The launcher's path as one word of the terminal the line is pasted into: PowerShell for
// a Windows hub, a POSIX shell otherwise. Double quotes, as long as nothing inside them is
// special to that shell; else single quotes, in which nothing is special.
function shellWord(path: string): string {
  if (isWindowsPath(path)) {
    // PowerShell expands $ and ` in double quotes and takes the typographic quotes for ASCII ones.
    if (!/[$`"\u201c\u201d\u201e]/.test(path)) return `"${path}"`;
    return `'${path.replace(/['\u2018\u2019\u201a\u201b]/g, "$&$&")}'`;
  }
  // A POSIX shell expands $, ` and \ in double quotes, an interactive one also !.
  // eslint-disable-next-line no-control-regex -- control characters are among what it looks for
  if (!/[$`"\\!\x00-\x1f\x7f]/.test(path)) return `"${path}"`;
  return `'${path.replace(/'/g, `'\\''`)}'`;
}

// The setup text with which an outside MCP client starts the launcher.
export function mcpSetupSnippet(client: McpClient, configuration: McpClientConfiguration): string {
  const { command } = configuration;
  switch (client) {
    case "Codex":
      return [
        "[mcp_servers.jorv_lumenframe]",
        `command = ${tomlString(command)}`,
        `args = [${JSON.stringify(SERVER_ARGUMENT)}]`,
      ].join("\n");
    case "Claude Code":
      return `claude mcp add --transport stdio --scope user jorv-lumenframe -- ${shellWord(command)} ${SERVER_ARGUMENT}`;
    case "OpenCode":
      return JSON.stringify(
        { mcp: { servers: { "jorv-lumenframe": { type: "local", command: [command, SERVER_ARGUMENT] } } } },
        null,
        2,
      );
  }
}
