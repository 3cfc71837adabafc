// The Updates view's texts and the decisions behind its lede, status lines and buttons.
import type { SessionValues } from "../session/sessionValues";

export const HUB_CHECKING = "Checking Hub release…";
export const HUB_PREVIEW = "Updates are available in the Windows Hub.";
export const HUB_UP_TO_DATE = "JORV Hub is up to date.";
export const HUB_CHECK_FAILED = "Could not check Hub updates. Try again when connected.";
export const HUB_DOWNLOADING = "Downloading a signed Hub update…";
export const HUB_INSTALLING = "Installing the verified update…";
export const HUB_INSTALLED = "Update installed. JORV Hub will reopen.";
export const hubReady = (version: string) => `JORV Hub ${version} is ready to install.`;
export const hubFailed = (reason: string) => `Hub update did not install: ${reason}`;

export const APP_DOWNLOADING = "Downloading and checking Lumenframe…";
export const appUpdated = (version: string) => `Lumenframe ${version} is ready. Your projects were preserved.`;
export const appFailed = (reason: string) => `Lumenframe did not update: ${reason}`;
export const appRestored = (version: string) => `Restored Lumenframe ${version}. Your projects were preserved.`;
export const restoreFailed = (reason: string) => `Could not restore the previous version: ${reason}`;
export const previousUnread = (reason: string) => `The previous version could not be read: ${reason}`;

// The Lumenframe status line while the session checks, and while the account summary is
// not loaded.
export const APP_CHECKING = "Checking Lumenframe release…";
export const APP_NO_ACCOUNT = "Could not check your Corvilane account. Use Check again.";

export const NOTE = "Hub updates download and install here. Lumenframe switches to the new version without another setup wizard.";

type SessionFacts = Pick<SessionValues, "native" | "connection" | "catalog" | "release" | "checking" | "error">;

// The session offers a Lumenframe release other than the one the view knows as installed.
export const appUpdateAvailable = (s: Pick<SessionValues, "catalog" | "release">, installed: string | null): boolean =>
  s.release !== null && s.catalog !== null && s.release.version !== installed;

export function updatesLede(v: {
  busy: boolean;
  checking: boolean;
  native: boolean;
  count: number;
  error: string;
  hubStatus: string;
}): string {
  if (v.busy) return "Update in progress.";
  if (v.checking) return "Checking for updates.";
  if (!v.native) return "Updates install in the Windows Hub. This is a browser preview.";
  if (v.count > 0) return `${v.count} update${v.count === 1 ? "" : "s"} ready to install.`;
  if (v.error !== "" || v.hubStatus.startsWith("Could not")) return "Some updates could not be checked.";
  return "Everything is up to date.";
}

export interface RowButton {
  label: string;
  enabled: boolean;
}

// While the hub's own update runs its row reads "Working…", also in a showing of the view
// that holds no handle of its own.
export function hubButton(v: { held: boolean; updating: boolean; busy: boolean; hubStatus: string }): RowButton {
  if (v.updating || (v.held && v.busy)) return { label: "Working…", enabled: false };
  if (v.held) return { label: "Update", enabled: true };
  if (v.hubStatus === HUB_UP_TO_DATE) return { label: "Current", enabled: false };
  return { label: "Soon", enabled: false };
}

export function appButton(s: Pick<SessionValues, "catalog" | "release">, v: { installed: string | null; busy: boolean }): RowButton {
  if (appUpdateAvailable(s, v.installed)) {
    if (v.busy) return { label: "Working…", enabled: false };
    return { label: v.installed !== null ? "Update" : "Install", enabled: true };
  }
  if (s.release !== null && s.catalog !== null) return { label: "Current", enabled: false };
  return { label: "Soon", enabled: false };
}

export function lumenframeStatus(s: SessionFacts, v: { appMessage: string; installed: string | null }): string {
  if (v.appMessage !== "") return v.appMessage;
  if (!s.native) return "Desktop updates are available in the Windows Hub.";
  if (s.checking) return APP_CHECKING;
  if (s.connection?.linked !== true) return "Connect your Corvilane account in Library to check Lumenframe.";
  if (s.catalog === null) return APP_NO_ACCOUNT;
  if (s.release === null) return "Could not check the Lumenframe release. Use Check again.";
  if (s.release.version === v.installed) return "Lumenframe is up to date.";
  return `Lumenframe ${s.release.version} is ready.`;
}
