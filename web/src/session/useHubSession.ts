import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { inShell } from "../shell";
import { HubSessionController, type HubSession } from "./hubSession";

// The page's one session; the page root creates it once and hands it to the views.
export function useHubSession(): HubSession {
  const [controller] = useState(() => new HubSessionController(inShell()));
  useEffect(() => {
    controller.start();
    return () => controller.stop();
  }, [controller]);
  const values = useSyncExternalStore(controller.subscribe, controller.snapshot);
  return useMemo(
    () => ({
      ...values,
      refresh: controller.refresh,
      refreshLocal: controller.refreshLocal,
      begin: controller.begin,
      signOut: controller.signOut,
      runLumenframe: controller.runLumenframe,
    }),
    [values, controller],
  );
}
