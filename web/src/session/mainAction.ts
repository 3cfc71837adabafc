import type { SessionValues } from "./sessionValues";

// The main action's label while the account summary is not loaded; pressing it checks again.
export const CHECK_ACCOUNT_LABEL = "Check account";

// What pressing Lumenframe's main button does: nothing, connect, check again, launch or install.
export type MainEffect = "none" | "begin" | "refresh" | "launch" | "install";

export interface MainAction {
  label: string;
  effect: MainEffect;
}

export type MainActionFacts = Pick<SessionValues, "busy" | "native" | "connection" | "catalog" | "release" | "installed">;

// Lumenframe's main button: its label and its effect, from the first state that fits, so the
// two can never disagree.
export function mainAction(s: MainActionFacts): MainAction {
  if (s.busy) return { label: "Working…", effect: "none" };
  if (!s.native) return { label: "Open Windows Hub", effect: "none" };
  if (s.connection?.linked !== true) return { label: "Connect account", effect: "begin" };
  if (s.installed !== null && (s.release === null || s.release.version === s.installed))
    return { label: "Launch Lumenframe", effect: "launch" };
  if (s.catalog !== null && s.release !== null)
    return { label: s.installed !== null ? "Update Lumenframe" : "Install Lumenframe", effect: "install" };
  if (s.catalog !== null) return { label: "Check release", effect: "refresh" };
  return { label: CHECK_ACCOUNT_LABEL, effect: "refresh" };
}
