// The page-wide rule for Lumenframe's actions: one at a time, whichever view started it.
// The native commands take no lock between them, so two installs, or an install and an
// uninstall, must never be started side by side. The rule lives with the session, so it
// outlasts the views that start the actions.

export type ManagedActionKind =
  | "launch"
  | "install"
  | "shortcut"
  | "uninstall"
  | "app-update"
  | "restore";

// The actions that download a Lumenframe release and so push install progress.
export const INSTALL_KINDS: ReadonlySet<ManagedActionKind> = new Set(["install", "app-update"]);

export class ManagedActions {
  private current: ManagedActionKind | null = null;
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

  // The action now running, or null.
  readonly running = (): ManagedActionKind | null => this.current;

  // An install runs, so install progress belongs to it; events that arrive after it ended
  // are stale.
  readonly installing = (): boolean => this.current !== null && INSTALL_KINDS.has(this.current);

  // Runs the task unless another action runs; resolves false, having run nothing, then.
  // The rule is released however the task ends.
  async run(kind: ManagedActionKind, task: () => Promise<void>): Promise<boolean> {
    if (this.current !== null) return false;
    this.change(kind);
    this.edge(kind);
    try {
      await task();
    } finally {
      this.change(null);
      this.edge(kind);
    }
    return true;
  }

  private edge(kind: ManagedActionKind): void {
    for (const watcher of this.watchers) watcher(kind);
  }

  private change(kind: ManagedActionKind | null): void {
    this.current = kind;
    for (const notify of this.subscribers) notify();
  }
}
