// The hub's own update as it downloads and installs. It lives with the page, not with the
// Updates view, so a view shown again while it runs follows it to its end. It ends the hub
// once its installer starts, so it runs under the rule of Lumenframe's actions: it waits for
// those that change installed files, and they wait for it.
import { updater, type HubUpdate, type UpdateEvent } from "../shell";
import type { ManagedActions } from "./managedActions";
import { failureText, isCount, isObject } from "./records";

export interface HubProgress {
  downloaded: number;
  // Unknown until the download names its length, and when it does not.
  total: number | null;
}

export type HubUpdatePhase = "downloading" | "installing" | "installed" | "failed";

export interface HubUpdateRun {
  readonly phase: HubUpdatePhase;
  // The failure's text once the phase is "failed".
  readonly failure: string;
  readonly progress: HubProgress;
}

const isUpdateEvent = (v: unknown): v is UpdateEvent =>
  isObject(v) &&
  ((v.event === "start" && (v.contentLength === undefined || v.contentLength === null || isCount(v.contentLength))) ||
    (v.event === "progress" && isCount(v.chunkLength)) ||
    v.event === "finish");

export class HubUpdateJob {
  private value: HubUpdateRun | null = null;
  private turnCount = 0;
  private readonly subscribers = new Set<() => void>();

  constructor(private readonly managed: ManagedActions) {}

  readonly subscribe = (onChange: () => void): (() => void) => {
    this.subscribers.add(onChange);
    return () => this.subscribers.delete(onChange);
  };

  // The run now going or the last one, or null before the first.
  readonly snapshot = (): HubUpdateRun | null => this.value;

  // Moved on as a run starts and as it ends, so a check that began before can tell that its
  // answer no longer holds.
  get turns(): number {
    return this.turnCount;
  }

  get running(): boolean {
    return this.value?.phase === "downloading" || this.value?.phase === "installing";
  }

  // Downloads and installs the update unless it runs already or the rule shuts it out;
  // resolves false, having done nothing, then. The handle stays its holder's to release.
  run(update: HubUpdate): Promise<boolean> {
    return this.managed.run("hub-update", async () => {
      let downloaded = 0;
      let total: number | null = null;
      this.turnCount++;
      this.set({ phase: "downloading", failure: "", progress: { downloaded, total } });
      try {
        await updater.downloadAndInstall(update, (event) => {
          if (!isUpdateEvent(event) || !this.running) return;
          if (event.event === "start") total = event.contentLength ?? null;
          else if (event.event === "progress") downloaded += event.chunkLength;
          const phase = event.event === "finish" ? "installing" : this.value!.phase;
          this.set({ phase, failure: "", progress: { downloaded, total } });
        });
        // Completed without the hub ending: the installer runs, and ends the hub when done.
        this.managed.hubInstallerStarted();
        this.turnCount++;
        this.set({ ...this.value!, phase: "installed" });
      } catch (reason) {
        this.turnCount++;
        this.set({ ...this.value!, phase: "failed", failure: failureText(reason) });
      }
    });
  }

  private set(value: HubUpdateRun): void {
    this.value = value;
    for (const notify of this.subscribers) notify();
  }
}
