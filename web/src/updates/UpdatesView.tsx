import { useEffect, useState, useSyncExternalStore } from "react";
import { AppManagementPanel } from "../managed/AppManagementPanel";
import { ProgressBar } from "../managed/ProgressBar";
import type { HubSession } from "../session/hubSession";
import { mayStart, type ManagedActionKind } from "../session/managedActions";
import { useManagedActions, usePageActions } from "../session/useHubSession";
import { UpdatesController } from "./updatesController";
import { NOTE, appButton, appUpdateAvailable, hubButton, lumenframeStatus, updatesLede, type RowButton } from "./updatesText";

// The view's own actions on Lumenframe. One started by an earlier showing of the view still
// counts when the view is shown again.
const VIEW_ACTIONS: ReadonlySet<ManagedActionKind> = new Set(["app-update", "restore"]);

function UpdateRow({ title, installed, status, button, onPress }: { title: string; installed: string; status: string; button: RowButton; onPress: () => void }) {
  return (
    <div className="update-row">
      <div className="update-row__copy">
        <h2>{title}</h2>
        <span className="update-row__installed">{installed}</span>
        <p className="update-row__status">{status}</p>
      </div>
      <button type="button" className="pill-button" disabled={!button.enabled} onClick={onPress}>
        {button.label}
      </button>
    </div>
  );
}

export function UpdatesView({ session }: { session: HubSession }) {
  const { managed, state } = useManagedActions();
  const { hubUpdate, installedReads } = usePageActions();
  const [controller] = useState(
    () =>
      new UpdatesController(session.native, managed, hubUpdate, installedReads, {
        refresh: session.refresh,
        refreshLocal: session.refreshLocal,
      }),
  );
  useEffect(() => {
    controller.show();
    return () => controller.hide();
  }, [controller]);
  useEffect(() => controller.followInstalled(session.installed), [controller, session.installed]);
  const v = useSyncExternalStore(controller.subscribe, controller.snapshot);

  // One of the view's three actions runs: Lumenframe's update or restore, or the hub's update.
  const busy = (state.action !== null && VIEW_ACTIONS.has(state.action)) || state.hubUpdate;
  const checking = v.checking || session.checking;
  const available = appUpdateAvailable(session, v.installed);
  const count = (v.update !== null ? 1 : 0) + (available ? 1 : 0);

  // Each button below also waits while the page-wide rule shuts its action out (mayStart).
  const hub = hubButton({ held: v.update !== null, updating: state.hubUpdate, busy, hubStatus: v.hubStatus });
  const app = appButton(session, { installed: v.installed, busy });
  const { hubProgress, appProgress } = v;

  return (
    <div className="page updates">
      <h1>Updates</h1>
      <p className="page__lede" aria-live="polite">
        {updatesLede({ busy, checking, native: session.native, count, error: session.error, hubStatus: v.hubStatus })}
      </p>
      <section className="updates__software" aria-label="Installed software">
        <UpdateRow
          title="JORV Hub"
          installed={"Installed " + v.hubVersion}
          status={v.hubStatus}
          button={{ ...hub, enabled: hub.enabled && mayStart(state, "hub-update") }}
          onPress={() => void controller.installHubUpdate()}
        />
        {hubProgress !== null && hubProgress.total !== null && hubProgress.total !== 0 && (
          <ProgressBar
            className="native-account__progress"
            label="Downloading Hub update"
            value={hubProgress.downloaded}
            max={hubProgress.total}
          />
        )}
        <UpdateRow
          title="Lumenframe"
          installed={v.installed !== null ? "Installed " + v.installed : "Not installed"}
          status={lumenframeStatus(session, { appMessage: v.appMessage, installed: v.installed })}
          button={{ ...app, enabled: app.enabled && mayStart(state, "app-update") }}
          onPress={() => void controller.installAppUpdate(session)}
        />
        {appProgress !== null && (
          <ProgressBar
            className="native-account__progress"
            label={"Downloading " + appProgress.name}
            value={appProgress.downloaded}
            max={appProgress.total}
          />
        )}
        <div className="update-actions">
          {v.previous !== null && (
            <button
              type="button"
              className="text-button"
              disabled={!mayStart(state, "restore")}
              onClick={() => void controller.restorePrevious()}
            >
              Restore Lumenframe {v.previous}
            </button>
          )}
          <button
            type="button"
            className="text-button"
            disabled={!session.native || busy || checking}
            onClick={() => void controller.checkAgain()}
          >
            {checking ? "Checking…" : "Check again"}
          </button>
        </div>
      </section>
      <AppManagementPanel session={session} />
      <p className="page__note">{NOTE}</p>
    </div>
  );
}
