// The Updates view's own state and steps, framework-free so the handle rules can be driven
// directly; one controller lives as long as one showing of the view.
import type { InstalledReads, SessionOperations } from "../session/hubSession";
import type { HubProgress, HubUpdateJob, HubUpdateRun } from "../session/hubUpdateJob";
import { INSTALL_KINDS, type ManagedActions } from "../session/managedActions";
import { readAnswer, failureText, isCount, isInstallProgress, isObject, isVersion, orNull, type InstallProgress } from "../session/records";
import type { SessionValues } from "../session/sessionValues";
import { appVersion, invoke, listen, updater, type HubUpdate, type Unlisten } from "../shell";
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
  previousUnread,
  restoreFailed,
} from "./updatesText";

export const HUB_CHECK_LIMIT_MS = 15_000;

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

const release = (update: HubUpdate) => void updater.close(update).catch(() => undefined);

const hubRunStatus = (run: HubUpdateRun): string => {
  switch (run.phase) {
    case "downloading":
      return HUB_DOWNLOADING;
    case "installing":
      return HUB_INSTALLING;
    case "installed":
      return HUB_INSTALLED;
    case "failed":
      return hubFailed(run.failure);
  }
};

const NOT_FOLLOWED = Symbol("not followed");

export class UpdatesController {
  private values: UpdatesValues;
  private readonly subscribers = new Set<() => void>();
  private held: HubUpdate | null = null;
  private installing = false;
  private shown = false;
  private listening: Promise<Unlisten | null> | null = null;
  private unwatch: (() => void) | null = null;
  private unfollowHub: (() => void) | null = null;
  private unwatchReads: (() => void) | null = null;
  private seenRun: HubUpdateRun | null = null;
  // The session's installed version as last followed.
  private followed: string | null | typeof NOT_FOLLOWED = NOT_FOLLOWED;
  // Moved on by every write of the previous version, so a read overtaken by one is dropped.
  private previousWrites = 0;
  // What the app message tells of: the version then installed and the page's count of version
  // changes then. It holds until the version really changes or the view checks again, so a
  // failed read, which looks like nothing installed for a moment, leaves it standing; a
  // reading of none, as after a removal outside the page, ends it.
  private outcome: { installed: string | null; versions: number } | null = null;

  constructor(
    private readonly native: boolean,
    private readonly managed: ManagedActions,
    private readonly hubUpdate: HubUpdateJob,
    private readonly installedReads: InstalledReads,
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

  // The view is shown: follow every install's progress, the hub update and check. An
  // install or hub update started by an earlier showing of the view ends under this one, so
  // any install's end takes the bar and the hub update's end gives its outcome.
  show(): void {
    if (this.shown || !this.native) return;
    this.shown = true;
    this.listening = listen<unknown>("jorv:install-progress", (payload) => {
      if (isInstallProgress(payload) && this.managed.installing()) this.set({ appProgress: payload });
    }).catch(() => null);
    this.unwatch = this.managed.watch((kind) => {
      if (INSTALL_KINDS.has(kind)) this.set({ appProgress: null });
    });
    // Only a run that is still going, or that ends while the view is shown, is shown.
    this.seenRun = this.hubUpdate.running ? null : this.hubUpdate.snapshot();
    this.unfollowHub = this.hubUpdate.subscribe(this.followHub);
    this.followHub();
    this.unwatchReads = this.installedReads.watch(this.readInstalled);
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
    this.unfollowHub?.();
    this.unfollowHub = null;
    this.unwatchReads?.();
    this.unwatchReads = null;
    if (this.held !== null && !this.installing) {
      release(this.held);
      this.held = null;
    }
  }

  readonly checkUpdates = async (): Promise<void> => {
    if (!this.native) return;
    this.set({ checking: true });
    // An update, restore or hub update that changes the versions while the check waits makes
    // the check's answers about them out of date.
    const versionsAt = this.managed.versions;
    const hubAt = this.hubUpdate.turns;
    const [version, update, installed, previous] = await Promise.allSettled([
      appVersion(),
      updater.check(HUB_CHECK_LIMIT_MS),
      readAnswer(invoke("lumenframe_installed_version"), orNull(isVersion)),
      readAnswer(invoke("lumenframe_previous_version"), orNull(isVersion)),
    ]);
    const patch: Partial<UpdatesValues> = {};
    if (version.status === "fulfilled" && typeof version.value === "string") patch.hubVersion = version.value;
    // A hub update started or ended meanwhile: its row tells how it went, not the check.
    const hubMoved = hubAt !== this.hubUpdate.turns;
    if (update.status === "fulfilled" && (update.value === null || isHubUpdate(update.value))) {
      const found = update.value;
      // Only a failed hub update leaves something to offer; one that runs holds its handle,
      // and one that installed is used up.
      const stale = hubMoved && this.hubUpdate.snapshot()?.phase !== "failed";
      if (!this.shown || stale) {
        // Nobody is left to release it later.
        if (found !== null) release(found);
      } else {
        if (this.held !== null) release(this.held);
        this.held = found;
        patch.update = found;
        // While the hub update runs, its row tells how it goes.
        if (!this.hubUpdate.running && !hubMoved)
          patch.hubStatus = found !== null ? hubReady(found.version) : HUB_UP_TO_DATE;
      }
    } else if (!this.hubUpdate.running && !hubMoved) {
      patch.hubStatus = HUB_CHECK_FAILED;
    }
    if (versionsAt === this.managed.versions) {
      // A failed read keeps what the view knew, as it does when a poll fails.
      const knew = this.values.installed;
      if (installed.status === "fulfilled") patch.installed = installed.value;
      const now = installed.status === "fulfilled" ? installed.value : knew;
      if (previous.status === "fulfilled") this.setPrevious(previous.value);
      else if (now !== knew) this.setPrevious(null);
      // The outcome of a Lumenframe action still running is its own to write.
      if (!this.appBusy()) {
        this.outcome = null;
        patch.appMessage = "";
      }
    } else if (!this.appBusy()) {
      // What was read came before the change; the previous version is read afresh.
      void this.readPrevious();
    }
    this.set({ ...patch, checking: false });
  };

  // "Check again": the view's check and the session's forced refresh side by side.
  readonly checkAgain = async (): Promise<void> => {
    await Promise.all([this.checkUpdates(), this.session.refresh(true)]);
  };

  // The session's installed version, whenever it changes and when the view is first shown.
  // A version gone takes the previous one with it, and one come back (after a failed read,
  // say) or changed elsewhere on the page has it read again; the outcome of the view's last
  // action no longer holds once the version really changed under it.
  followInstalled(installed: string | null): void {
    const before = this.followed;
    const knew = this.values.installed;
    this.followed = installed;
    const patch: Partial<UpdatesValues> = { installed };
    const outcome = this.outcome;
    if (outcome !== null && !this.appBusy()) {
      // Nothing here is also what a failed read gives: only an action of the page that
      // changed the versions makes it true (a reading of none is told by readInstalled).
      const changed = installed !== null ? installed !== outcome.installed : this.managed.versions !== outcome.versions;
      if (changed) {
        this.outcome = null;
        patch.appMessage = "";
      }
    }
    if (installed === null) this.setPrevious(null);
    this.set(patch);
    // A version other than the view's own copy has its previous version read; the view's own
    // action has read it already for the version it wrote.
    const moved = before !== NOT_FOLLOWED && installed !== null && installed !== knew;
    if (moved && !this.values.checking && !this.appBusy()) void this.readPrevious();
  }

  // A reading of the session's that differs from the version the outcome was about ends it,
  // a reading of none among them.
  private readonly readInstalled = (installed: string | null): void => {
    const outcome = this.outcome;
    if (outcome === null || this.appBusy() || installed === outcome.installed) return;
    this.outcome = null;
    this.set({ appMessage: "" });
  };

  readonly installHubUpdate = async (): Promise<void> => {
    const update = this.held;
    if (update === null || this.hubUpdate.running) return;
    this.installing = true;
    try {
      await this.hubUpdate.run(update);
    } finally {
      this.installing = false;
      // The view went away while this ran and left the handle to this step.
      if (!this.shown && this.held === update) {
        release(update);
        this.held = null;
      }
    }
  };

  readonly installAppUpdate = async (session: Pick<SessionValues, "catalog" | "release">): Promise<void> => {
    if (session.release === null || session.catalog === null) return;
    await this.managed.run("app-update", async () => {
      this.set({ appProgress: null, appMessage: APP_DOWNLOADING });
      try {
        const version = await readAnswer(invoke("lumenframe_install"), isVersion);
        this.managed.versionsChanged();
        this.set({ installed: version, appMessage: appUpdated(version) });
        await this.readPreviousAfter(appUpdated(version));
        await this.session.refreshLocal();
      } catch (reason) {
        this.set({ appMessage: appFailed(failureText(reason)) });
      } finally {
        this.set({ appProgress: null });
        this.holdOutcome();
      }
    });
  };

  readonly restorePrevious = async (): Promise<void> => {
    if (this.values.previous === null) return;
    await this.managed.run("restore", async () => {
      try {
        const version = await readAnswer(invoke("lumenframe_rollback"), isVersion);
        this.managed.versionsChanged();
        this.set({ installed: version, appMessage: appRestored(version) });
        await this.readPreviousAfter(appRestored(version));
        await this.session.refreshLocal();
      } catch (reason) {
        this.set({ appMessage: restoreFailed(failureText(reason)) });
      } finally {
        this.holdOutcome();
      }
    });
  };

  // Taken while the action still holds the rule, before the view follows what it changed.
  private holdOutcome(): void {
    this.outcome = { installed: this.values.installed, versions: this.managed.versions };
  }

  private appBusy(): boolean {
    const running = this.managed.running();
    return running === "app-update" || running === "restore";
  }

  private readonly followHub = (): void => {
    const run = this.hubUpdate.snapshot();
    if (run === this.seenRun || run === null) return;
    this.seenRun = run;
    const patch: Partial<UpdatesValues> = { hubProgress: run.progress, hubStatus: hubRunStatus(run) };
    // An installed update is used up: nothing is left to offer.
    if (run.phase === "installed" && this.held !== null) {
      release(this.held);
      this.held = null;
      patch.update = null;
    }
    this.set(patch);
  };

  private setPrevious(previous: string | null): void {
    this.previousWrites++;
    this.set({ previous });
  }

  private async readPrevious(): Promise<void> {
    const at = this.previousWrites;
    let previous: string | null = null;
    try {
      previous = await readAnswer(invoke("lumenframe_previous_version"), orNull(isVersion));
    } catch {
      // A failed read counts as none.
    }
    if (at === this.previousWrites) this.setPrevious(previous);
  }

  // After an update or a restore that went through: a failed read of the previous version
  // is told as what it is, beside the outcome, and counts as none.
  private async readPreviousAfter(outcome: string): Promise<void> {
    try {
      this.setPrevious(await readAnswer(invoke("lumenframe_previous_version"), orNull(isVersion)));
    } catch (reason) {
      this.setPrevious(null);
      this.set({ appMessage: `${outcome} ${previousUnread(failureText(reason))}` });
    }
  }

  private set(patch: Partial<UpdatesValues>): void {
    const next = { ...this.values, ...patch };
    const keys = Object.keys(patch) as (keyof UpdatesValues)[];
    if (keys.every((key) => Object.is(next[key], this.values[key]))) return;
    this.values = next;
    for (const notify of this.subscribers) notify();
  }
}
