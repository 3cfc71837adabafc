import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { inShell } from "../shell";
import { HubSessionController, type HubSession } from "./hubSession";
import type { ManagedActionKind, ManagedActions } from "./managedActions";

function useSessionValues(controller: HubSessionController): HubSession {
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

function useController(): HubSessionController {
  const [controller] = useState(() => new HubSessionController(inShell()));
  useEffect(() => {
    controller.start();
    return () => controller.stop();
  }, [controller]);
  return controller;
}

// The page's one session together with the rule that lets one of Lumenframe's actions run
// at a time; the page root creates both once and hands the rule on through
// ManagedActionsContext.
export function usePageSession(): { session: HubSession; managed: ManagedActions } {
  const controller = useController();
  return { session: useSessionValues(controller), managed: controller.managed };
}

// The page's one session on its own.
export function useHubSession(): HubSession {
  return usePageSession().session;
}

export const ManagedActionsContext = createContext<ManagedActions | null>(null);

// The rule of the page the component is drawn in, and the action now running under it.
export function useManagedActions(): { managed: ManagedActions; running: ManagedActionKind | null } {
  const managed = useContext(ManagedActionsContext);
  if (managed === null) throw new Error("useManagedActions outside the page root");
  const running = useSyncExternalStore(managed.subscribe, managed.running);
  return { managed, running };
}
