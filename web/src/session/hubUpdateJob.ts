// The hub's own update as it downloads and installs. It lives with the page, not with the
// Updates view, so a view shown again while it runs follows it to its end. It touches no
// Lumenframe folder, so it runs beside Lumenframe's actions rather than under their rule.
import { updater, type HubUpdate, type UpdateEvent } from "../shell";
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
  private readonly subscribers = new Set<() => void>();

  readonly subscribe = (onChange: () => void): (() => void) => {
    this.subscribers.add(onChange);
    return () => this.subscribers.delete(onChange);
  };

  // The run now going or the last one, or null before the first.
  readonly snapshot = (): HubUpdateRun | null => this.value;

  get running(): boolean {
    return this.value?.phase === "downloading" || this.value?.phase === "installing";
  }

  // Downloads and installs the update unless one runs already; resolves false, having done
  // nothing, then. The handle stays its holder's to release.
  async run(update: HubUpdate): Promise<boolean> {
    if (this.running) return false;
    let downloaded = 0;
    let total: number | null = null;
    this.set({ phase: "downloading", failure: "", progress: { downloaded, total } });
    try {
      await updater.downloadAndInstall(update, (event) => {
        if (!isUpdateEvent(event) || !this.running) return;
        if (event.event === "start") total = event.contentLength ?? null;
        else if (event.event === "progress") downloaded += event.chunkLength;
        const phase = event.event === "finish" ? "installing" : this.value!.phase;
        this.set({ phase, failure: "", progress: { downloaded, total } });
      });
      this.set({ ...this.value!, phase: "installed" });
    } catch (reason) {
      this.set({ ...this.value!, phase: "failed", failure: failureText(reason) });
    }
    return true;
  }

  private set(value: HubUpdateRun): void {
    this.value = value;
    for (const notify of this.subscribers) notify();
  }
}
