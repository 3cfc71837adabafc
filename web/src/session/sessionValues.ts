import type { Catalog, ConnectionState, InstallProgress, Pairing, Release } from "./records";

// What the session knows, in a module of its own: the controller in hubSession.ts holds it, and
// what is drawn from it (the main action, the Updates view's rows) reads it without importing
// the controller.
export interface SessionValues {
  readonly native: boolean;
  readonly connection: ConnectionState | null;
  readonly catalog: Catalog | null;
  readonly release: Release | null;
  readonly installed: string | null;
  readonly pairing: Pairing | null;
  readonly progress: InstallProgress | null;
  readonly busy: boolean;
  readonly checking: boolean;
  readonly error: string;
}
