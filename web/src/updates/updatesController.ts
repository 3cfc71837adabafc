// The Updates view's own state and steps, framework-free so the handle rules can be driven
// directly; one controller lives as long as one showing of the view.
import type { SessionOperations, SessionValues } from "../session/hubSession";
import { INSTALL_KINDS, type ManagedActions } from "../session/managedActions";
import { readAnswer, failureText, isCount, isInstallProgress, isObject, isVersion, orNull, type InstallProgress } from "../session/records";
import { appVersion, invoke, listen, updater, type HubUpdate, type Unlisten, type UpdateEvent } from "../shell";
import {
  APP_DOWNLOADING,
  HUB_CHECK_FAILED,
  HUB_CHECKING,
  HUB_DOWNLOADING,
  HUB_INSTALLED,
  HUB_INSTALLING,
  HUB_PREVIEW,
  HUB_UP_TO_DATE,
  appFailed,
  appRestored,
  appUpdated,
  hubFailed,
  hubReady,
  restoreFailed,
} from "./updatesText";

export const HUB_CHECK_LIMIT_MS = 15_000;

export interface HubProgress {
  downloaded: number;
  // Unknown until the download names its length, and when it does not.
  total: number | null;
}

export interface UpdatesValues {
  hubVersion: string;
  update: HubUpdate | null;
  installed: string | null;
  previous: string | null;
  hubStatus: string;
  appMessage: string;
  checking: boolean;
  appProgress: InstallProgress | null;
  hubProgress: HubProgress | null;
}


const isHubUpdate = (v: unknown): v is HubUpdate => isObject(v) && isCount(v.rid) && typeof v.version === "string";

const isUpdateEvent = (v: unknown): v is UpdateEvent =>
  isObject(v) &&
  ((v.event === "start" && (v.contentLength === undefined || v.contentLength === null || isCount(v.contentLength))) ||
    (v.event === "progress" && isCount(v.chunkLength)) ||
    v.event === "finish");

const release = (update: HubUpdate) => void updater.close(update).catch(() => undefined);

export class UpdatesController {
  private values: UpdatesValues;
  private readonly subscribers = new Set<() => void>();
  private held: HubUpdate | null = null;
  private installing = false;
  private shown = false;
  private listening: Promise<Unlisten | null> | null = null;
  private unwatch: (() => void) | null = null;

  constructor(
    private readonly native: boolean,
    private readonly managed: ManagedActions,
    private readonly session: Pick<SessionOperations, "refresh" | "refreshLocal">,
  ) {
    this.values = {
      hubVersion: native ? "…" : "Windows app",
      update: null,
      installed: null,
      previous: null,
      hubStatus: native ? HUB_CHECKING : HUB_PREVIEW,
      appMessage: "",
      checking: false,
      appProgress: null,
      hubProgress: null,
    };
  }

  readonly subscribe = (onChange: () => void): (() => void) => {
    this.subscribers.add(onChange);
    return () => this.subscribers.delete(onChange);
  };

  readonly snapshot = (): UpdatesValues => this.values;

  // The view is shown: follow every install's progress and check. An install started by an
  // earlier showing of the view ends under this one, so any install's end takes the bar.
  show(): void {
    if (this.shown || !this.native) return;
    this.shown = true;
    this.listening = listen<unknown>("jorv:install-progress", (payload) => {
      if (isInstallProgress(payload)) this.set({ appProgress: payload });
    }).catch(() => null);
    this.unwatch = this.managed.watch((kind) => {
      if (INSTALL_KINDS.has(kind)) this.set({ appProgress: null });
    });
    void this.checkUpdates();
  }

  // The view goes away. A hub update that is downloading or installing keeps its handle;
  // the update step releases it when it ends.
  hide(): void {
    if (!this.shown) return;
    this.shown = false;
    void this.listening?.then((unlisten) => unlisten?.());
    this.listening = null;
    this.unwatch?.();
    this.unwatch = null;
    if (this.held !== null && !this.installing) {
      release(this.held);
      this.held = null;
    }
  }

  readonly checkUpdates = async (): Promise<void> => {
    if (!this.native) return;
    this.set({ checking: true });
    const [version, update, installed, previous] = await Promise.allSettled([
      appVersion(),
      updater.check(HUB_CHECK_LIMIT_MS),
      readAnswer(invoke("lumenframe_installed_version"), orNull(isVersion)),
      readAnswer(invoke("lumenframe_previous_version"), orNull(isVersion)),
    ]);
    const patch: Partial<UpdatesValues> = {};
    if (version.status === "fulfilled" && typeof version.value === "string") patch.hubVersion = version.value;
    if (update.status === "fulfilled" && (update.value === null || isHubUpdate(update.value))) {
      const found = update.value;
      if (!this.shown) {
        // Answered after the view went away: nobody is left to release it later.
        if (found !== null) release(found);
      } else {
        if (this.held !== null) release(this.held);
        this.held = found;
        patch.update = found;
        patch.hubStatus = found !== null ? hubReady(found.version) : HUB_UP_TO_DATE;
      }
    } else {
      patch.hubStatus = HUB_CHECK_FAILED;
    }
    patch.installed = installed.status === "fulfilled" ? installed.value : null;
    patch.previous = previous.status === "fulfilled" ? previous.value : null;
    this.set({ ...patch, appMessage: "", checking: false });
  };

  // "Check again": the view's check and the session's forced refresh side by side.
  readonly checkAgain = async (): Promise<void> => {
    await Promise.all([this.checkUpdates(), this.session.refresh(true)]);
  };

  // The session's installed version, whenever it changes and when the view is first shown.
  followInstalled(installed: string | null): void {
    this.set(installed === null ? { installed, previous: null } : { installed });
  }

  readonly installHubUpdate = async (): Promise<void> => {
    const update = this.held;
    if (update === null) return;
    await this.managed.run("hub-update", async () => {
      this.installing = true;
      let downloaded = 0;
      let total: number | null = null;
      this.set({ hubProgress: { downloaded, total }, hubStatus: HUB_DOWNLOADING });
      try {
        await updater.downloadAndInstall(update, (event) => {
          if (!isUpdateEvent(event)) return;
          if (event.event === "start") total = event.contentLength ?? null;
          else if (event.event === "progress") downloaded += event.chunkLength;
          else this.set({ hubStatus: HUB_INSTALLING });
          this.set({ hubProgress: { downloaded, total } });
        });
        this.set({ hubStatus: HUB_INSTALLED });
      } catch (reason) {
        this.set({ hubStatus: hubFailed(failureText(reason)) });
      } finally {
        this.installing = false;
        // The view went away while this ran and left the handle to this step.
        if (!this.shown && this.held === update) {
          release(update);
          this.held = null;
        }
      }
    });
  };

  readonly installAppUpdate = async (session: Pick<SessionValues, "catalog" | "release">): Promise<void> => {
    if (session.release === null || session.catalog === null) return;
    await this.managed.run("app-update", async () => {
      this.set({ appProgress: null, appMessage: APP_DOWNLOADING });
      try {
        const version = await readAnswer(invoke("lumenframe_install"), isVersion);
        this.set({ installed: version, appMessage: appUpdated(version) });
        this.set({ previous: await readAnswer(invoke("lumenframe_previous_version"), orNull(isVersion)) });
        await this.session.refreshLocal();
      } catch (reason) {
        this.set({ appMessage: appFailed(failureText(reason)) });
      } finally {
        this.set({ appProgress: null });
      }
    });
  };

  readonly restorePrevious = async (): Promise<void> => {
    if (this.values.previous === null) return;
    await this.managed.run("restore", async () => {
      try {
        const version = await readAnswer(invoke("lumenframe_rollback"), isVersion);
        this.set({ installed: version });
        const previous = await readAnswer(invoke("lumenframe_previous_version"), orNull(isVersion));
        this.set({ previous, appMessage: appRestored(version) });
        await this.session.refreshLocal();
      } catch (reason) {
        this.set({ appMessage: restoreFailed(failureText(reason)) });
      }
    });
  };

  private set(patch: Partial<UpdatesValues>): void {
    const next = { ...this.values, ...patch };
    const keys = Object.keys(patch) as (keyof UpdatesValues)[];
    if (keys.every((key) => Object.is(next[key], this.values[key]))) return;
    this.values = next;
    for (const notify of this.subscribers) notify();
  }
}
