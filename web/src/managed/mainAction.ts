import type { SessionValues } from "../session/hubSession";

// The main action's label while the account summary is not loaded; pressing it checks again.
export const CHECK_ACCOUNT_LABEL = "Check account";

// The label of Lumenframe's main button: the first state that fits.
export function mainActionLabel(
  s: Pick<SessionValues, "busy" | "native" | "connection" | "catalog" | "release" | "installed">,
): string {
  if (s.busy) return "Working…";
  if (!s.native) return "Open Windows Hub";
  if (s.connection?.linked !== true) return "Connect account";
  if (s.installed !== null && (s.release === null || s.release.version === s.installed)) return "Launch Lumenframe";
  if (s.catalog !== null && s.release !== null) return s.installed !== null ? "Update Lumenframe" : "Install Lumenframe";
  if (s.catalog !== null) return "Check release";
  return CHECK_ACCOUNT_LABEL;
}
