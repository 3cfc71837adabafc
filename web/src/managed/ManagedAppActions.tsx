import type { HubSession } from "../session/hubSession";
import { mainAction } from "../session/mainAction";
import { mayStart } from "../session/managedActions";
import { useManagedActions } from "../session/useHubSession";
import { AppManagementPanel } from "./AppManagementPanel";
import { ProgressBar } from "./ProgressBar";

// Lumenframe's action block on its stage: the main button, the progress of any install,
// the session's error, and the management panel.
export function ManagedAppActions({ session }: { session: HubSession }) {
  const { state } = useManagedActions();
  const { progress, error } = session;
  const { label, effect } = mainAction(session);
  // Launch runs beside the hub's own update; an install waits for it. Connecting and
  // checking again wait only for Lumenframe's own actions.
  const free = effect === "launch" || effect === "install" ? mayStart(state, effect) : state.action === null;
  return (
    <div className="stage__native">
      <button
        type="button"
        className="stage__action"
        disabled={session.busy || session.checking || !free}
        onClick={() => void session.runLumenframe()}
      >
        {label}
      </button>
      {progress !== null && (
        <ProgressBar className="stage__download" label={"Downloading " + progress.name} value={progress.downloaded} max={progress.total} />
      )}
      {error !== "" && (
        <p className="stage__native-error" role="status">
          {error}
        </p>
      )}
      <AppManagementPanel session={session} />
    </div>
  );
}
