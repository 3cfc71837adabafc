import { useEffect, useRef, useState } from "react";
import { readAnswer, failureText, isMcpClientConfiguration, isTextList, type McpClientConfiguration } from "../session/records";
import { inShell, invoke, openFolderDialog, UNREADABLE_ANSWER } from "../shell";
import { MCP_CLIENTS, mcpSetupSnippet, type McpClient } from "./mcpSetupSnippet";

const DIALOG_TITLE = "Choose folders Lumenframe agents may access";
const COPY_BLOCKED = "Copy was blocked. Select the setup text below instead.";

const savedText = (count: number) => `${count} folder${count === 1 ? "" : "s"} available to the local MCP.`;
const copiedText = (client: McpClient) => `${client} setup copied. Paste it into that client's configuration.`;

const loadConfiguration = () => readAnswer(invoke("mcp_configuration"), isMcpClientConfiguration);

// The dialog answers nothing on cancel, one path, or a list of paths.
async function chooseWithDialog(): Promise<string[] | null> {
  const answer: unknown = await openFolderDialog({ title: DIALOG_TITLE, multiple: true });
  if (answer === null || answer === undefined) return null;
  if (typeof answer === "string") return [answer];
  if (isTextList(answer)) return answer;
  throw UNREADABLE_ANSWER;
}

// The folders AI agents may reach through the local MCP, and the setup texts of the clients.
export function AgentAccessSection() {
  const native = inShell();
  const [configuration, setConfiguration] = useState<McpClientConfiguration | null>(null);
  const [client, setClient] = useState<McpClient>("Codex");
  const [message, setMessage] = useState(native ? "Checking MCP setup…" : "MCP setup is available in the desktop Hub.");
  const [choosing, setChoosing] = useState(false);
  // Moved on by every save and when the section goes away: an answer asked for under an
  // older generation is dropped, so a save wins over any read that started before it.
  const generation = useRef(0);
  const current = (at: number) => at === generation.current;

  useEffect(() => {
    const at = generation.current;
    if (native)
      loadConfiguration().then(
        (answer) => {
          if (!current(at)) return;
          setConfiguration(answer);
          setMessage("Choose folders before connecting an agent.");
        },
        (reason) => current(at) && setMessage(failureText(reason)),
      );
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a counter, not a node: it moves on from where it is
      generation.current++;
    };
  }, [native]);

  const chooseFolders = async () => {
    let at = generation.current;
    setChoosing(true);
    try {
      const roots = await chooseWithDialog();
      if (roots === null) return;
      const saved = await readAnswer(invoke("mcp_set_roots", { roots }), isTextList);
      if (!current(at)) return;
      at = ++generation.current;
      const answer = await loadConfiguration();
      if (!current(at)) return;
      setConfiguration(answer);
      setMessage(savedText(saved.length));
    } catch (reason) {
      if (current(at)) setMessage(failureText(reason));
    } finally {
      if (current(at)) setChoosing(false);
    }
  };

  const copySetup = async () => {
    if (!configuration) return;
    const chosen = client;
    const at = generation.current;
    try {
      await navigator.clipboard.writeText(mcpSetupSnippet(chosen, configuration));
      if (current(at)) setMessage(copiedText(chosen));
    } catch {
      if (current(at)) setMessage(COPY_BLOCKED);
    }
  };

  return (
    <section id="settings-agents" className="settings-section mcp-settings" aria-labelledby="settings-agents-title">
      <h2 id="settings-agents-title">Agent access</h2>
      <div className="settings-row">
        <div className="settings-row__label">
          <strong>Lumenframe local MCP</strong>
        </div>
        <button type="button" className="mcp-settings__button mcp-settings__choose" disabled={!native || choosing} onClick={() => void chooseFolders()}>
          {choosing ? "Opening…" : "Choose folders"}
        </button>
      </div>
      {configuration?.allowed_roots.map((root, index) => (
        <div className="settings-row mcp-settings__root" key={`${index}:${root}`}>
          <span className="settings-row__text">Allowed folder</span>
          <code title={root}>{root}</code>
        </div>
      ))}
      <div className="mcp-settings__guide">
        <p role="status">{message}</p>
        {configuration && (
          <>
            <div role="group" aria-label="MCP client" className="mcp-settings__clients">
              {MCP_CLIENTS.map((name) => (
                <button key={name} type="button" aria-pressed={name === client} onClick={() => setClient(name)}>
                  {name}
                </button>
              ))}
            </div>
            <pre className="mcp-settings__setup" tabIndex={0}>
              {mcpSetupSnippet(client, configuration)}
            </pre>
            <button
              type="button"
              className="mcp-settings__button"
              disabled={configuration.allowed_roots.length === 0}
              onClick={() => void copySetup()}
            >
              Copy {client} setup
            </button>
          </>
        )}
      </div>
    </section>
  );
}
