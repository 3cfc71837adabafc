import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { inShell } from "../shell";
import { HubSessionController, type HubSession, type InstalledReads } from "./hubSession";
import type { HubUpdateJob } from "./hubUpdateJob";
import type { ManagedActions, ManagedState } from "./managedActions";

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

// What the page root hands on beside the session: the rule that lets one of Lumenframe's
// actions run at a time (the hub's own update among them), the hub's own update, and the
// session's readings of the installed version; all outlast the views that use them.
export interface PageActions {
  managed: ManagedActions;
  hubUpdate: HubUpdateJob;
  installedReads: InstalledReads;
}

// The page's one session together with its actions; the page root creates both once and
// hands the actions on through PageActionsContext.
export function usePageSession(): { session: HubSession; actions: PageActions } {
  const controller = useController();
  return { session: useSessionValues(controller), actions: controller.actions };
}

// The page's one session on its own.
export function useHubSession(): HubSession {
  return usePageSession().session;
}

export const PageActionsContext = createContext<PageActions | null>(null);

export function usePageActions(): PageActions {
  const actions = useContext(PageActionsContext);
  if (actions === null) throw new Error("page actions outside the page root");
  return actions;
}

// The rule of the page the component is drawn in, and what runs under it now.
export function useManagedActions(): { managed: ManagedActions; state: ManagedState } {
  const { managed } = usePageActions();
  const state = useSyncExternalStore(managed.subscribe, managed.snapshot);
  return { managed, state };
}
