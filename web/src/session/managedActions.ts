// The page-wide rule for Lumenframe's actions: one at a time, whichever view started it.
// The native commands take no lock between them, so two installs, or an install and an
// uninstall, must never be started side by side. The hub's own update comes under the rule
// too: once downloaded it starts its installer and ends the hub, cutting off whatever runs,
// so only the actions that change no installed file may run beside it, and after it once its
// installer has started. The rule lives with the session, so it outlasts the views that start
// the actions.

export type ManagedActionKind =
  | "launch"
  | "install"
  | "shortcut"
  | "uninstall"
  | "app-update"
  | "restore"
  | "hub-update";

// What runs now: at most one of Lumenframe's actions, and the hub's own update or not; and
// whether the hub's installer has started, which ends the hub when it is done.
export interface ManagedState {
  readonly action: ManagedActionKind | null;
  readonly hubUpdate: boolean;
  readonly hubInstaller: boolean;
}

// The actions that download a Lumenframe release and so push install progress.
export const INSTALL_KINDS: ReadonlySet<ManagedActionKind> = new Set(["install", "app-update"]);

// The actions that change no installed file, and so may run beside the hub's own update and
// its installer.
const LEAVE_FILES: ReadonlySet<ManagedActionKind> = new Set(["launch", "shortcut"]);

export function mayStart(state: ManagedState, kind: ManagedActionKind): boolean {
  if (kind === "hub-update") return !state.hubUpdate && (state.action === null || LEAVE_FILES.has(state.action));
  return state.action === null && ((!state.hubUpdate && !state.hubInstaller) || LEAVE_FILES.has(kind));
}

export class ManagedActions {
  private state: ManagedState = { action: null, hubUpdate: false, hubInstaller: false };
  // Moved on whenever an action has changed the installed versions, so a read that began
  // before can tell that its answer is out of date.
  private versionCount = 0;
  private readonly subscribers = new Set<() => void>();
  private readonly watchers = new Set<(kind: ManagedActionKind) => void>();

  // The watcher hears of every action as it starts and again as it ends.
  readonly watch = (watcher: (kind: ManagedActionKind) => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  readonly subscribe = (onChange: () => void): (() => void) => {
    this.subscribers.add(onChange);
    return () => this.subscribers.delete(onChange);
  };

  // What runs now; the same object until that changes.
  readonly snapshot = (): ManagedState => this.state;

  // Lumenframe's action now running, or null.
  readonly running = (): ManagedActionKind | null => this.state.action;

  // An install runs, so install progress belongs to it; events that arrive after it ended
  // are stale.
  readonly installing = (): boolean => this.state.action !== null && INSTALL_KINDS.has(this.state.action);

  get versions(): number {
    return this.versionCount;
  }

  // Told by an action as soon as its command has changed what is installed, before it reads
  // the versions again.
  versionsChanged(): void {
    this.versionCount++;
  }

  // Told by the hub's own update once its installer has started: for the rest of the page's
  // life nothing that changes installed files may start.
  hubInstallerStarted(): void {
    if (this.state.hubInstaller) return;
    this.state = { ...this.state, hubInstaller: true };
    for (const notify of this.subscribers) notify();
  }

  // Runs the task unless the rule shuts it out; resolves false, having run nothing, then.
  // The rule is released however the task ends.
  async run(kind: ManagedActionKind, task: () => Promise<void>): Promise<boolean> {
    if (!mayStart(this.state, kind)) return false;
    this.change(kind, true);
    this.edge(kind);
    try {
      await task();
    } finally {
      this.change(kind, false);
      this.edge(kind);
    }
    return true;
  }

  private edge(kind: ManagedActionKind): void {
    for (const watcher of this.watchers) watcher(kind);
  }

  private change(kind: ManagedActionKind, on: boolean): void {
    this.state = kind === "hub-update" ? { ...this.state, hubUpdate: on } : { ...this.state, action: on ? kind : null };
    for (const notify of this.subscribers) notify();
  }
}
