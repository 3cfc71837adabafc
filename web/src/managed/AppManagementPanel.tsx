import { useState } from "react";
import type { HubSession } from "../session/hubSession";
import { readAnswer, failureText, isRemoveResult } from "../session/records";
import { mayStart } from "../session/managedActions";
import { useManagedActions } from "../session/useHubSession";
import { invoke } from "../shell";

export const SHORTCUT_DONE = "Lumenframe shortcut created on your desktop.";
export const UNINSTALL_DONE = "Lumenframe was uninstalled. Your projects were kept.";

// Lumenframe's desktop shortcut and its uninstall, with a confirmation that also offers to
// delete the AI model cache. Its values last as long as it is shown.
export function AppManagementPanel({ session }: { session: HubSession }) {
  const { managed, state } = useManagedActions();
  const [confirming, setConfirming] = useState(false);
  const [deleteModels, setDeleteModels] = useState(false);
  const [working, setWorking] = useState(false);
  const [message, setMessage] = useState("");

  if (!session.native) return null;
  const installed = session.installed !== null;
  // Shut out while this panel's call, the session's action or any other of Lumenframe's
  // actions runs; the hub's own update shuts out the uninstall but not the shortcut, which
  // changes no installed file.
  const idle = !working && !session.busy;
  const shortcutBlocked = !idle || !mayStart(state, "shortcut");
  const uninstallBlocked = !idle || !mayStart(state, "uninstall");

  const createShortcut = () =>
    managed.run("shortcut", async () => {
      setWorking(true);
      setMessage("");
      try {
        await invoke("lumenframe_create_desktop_shortcut");
        setMessage(SHORTCUT_DONE);
      } catch (reason) {
        setMessage(failureText(reason));
      } finally {
        setWorking(false);
      }
    });

  const uninstall = () =>
    managed.run("uninstall", async () => {
      setWorking(true);
      setMessage("");
      try {
        const result = await readAnswer(invoke("lumenframe_remove", { deleteModels }), isRemoveResult).finally(() =>
          managed.versionsChanged(),
        );
        setConfirming(false);
        await session.refreshLocal();
        setMessage(result.warning !== null && result.warning !== "" ? result.warning : UNINSTALL_DONE);
      } catch (reason) {
        setMessage(failureText(reason));
        // What is left installed decides which buttons stay.
        await session.refreshLocal();
      } finally {
        setWorking(false);
      }
    });

  return (
    <div className="app-management">
      {installed && (
        <div className="app-management__actions">
          <button
            type="button"
            className="text-button"
            disabled={shortcutBlocked}
            onClick={() => void createShortcut()}
          >
            Create desktop shortcut
          </button>
          <button
            type="button"
            className="text-button"
            disabled={uninstallBlocked}
            onClick={() => {
              setConfirming(true);
              setMessage("");
            }}
          >
            Uninstall Lumenframe
          </button>
        </div>
      )}
      {installed && confirming && (
        <div className="update-remove-confirm" role="group" aria-label="Confirm Lumenframe uninstall">
          <p>Delete the installed app files? Your projects and fonts will remain.</p>
          <label className="update-remove-confirm__models">
            <input
              type="checkbox"
              checked={deleteModels}
              disabled={working}
              onChange={(event) => setDeleteModels(event.target.checked)}
            />
            Also delete the AI model cache (about 1.6 GB)
          </label>
          <div className="update-remove-confirm__actions">
            <button type="button" className="text-button" disabled={working} onClick={() => setConfirming(false)}>
              Keep app
            </button>
            <button type="button" className="pill-button" disabled={uninstallBlocked} onClick={() => void uninstall()}>
              {working ? "Uninstalling…" : "Uninstall app"}
            </button>
          </div>
        </div>
      )}
      {message !== "" && (
        <p className="app-management__message" role="status">
          {message}
        </p>
      )}
    </div>
  );
}
