// The page's one holder of what it knows about the account connection and Lumenframe.
// Framework-free so its timing rules can be driven with fake timers; useHubSession binds
// it to React.
import { invoke, listen, openUrl, type Unlisten } from "../shell";
import {
  readAnswer,
  failureText,
  isCatalog,
  isConnectionState,
  isInstallProgress,
  isPairing,
  isPairingStatus,
  isRelease,
  isVersion,
  orNull,
  type Pairing,
} from "./records";
import { HubUpdateJob } from "./hubUpdateJob";
import { mainAction } from "./mainAction";
import { INSTALL_KINDS, ManagedActions } from "./managedActions";
import type { SessionValues } from "./sessionValues";

export const REFRESH_THROTTLE_MS = 60_000;
export const FIRST_BACKOFF_MS = 60_000;
export const MAX_BACKOFF_MS = 300_000;
export const RETRY_MARGIN_MS = 100;
export const INSTALLED_POLL_MS = 3_000;
export const PAIRING_POLL_MS = 3_000;
export const DEVICE_LABEL = "This Windows computer";
export const RATE_LIMIT_MESSAGE = "Access is temporarily busy. Hub will check again automatically.";
export const EXPIRY_MESSAGE = "That code expired. Connect again.";

export interface SessionOperations {
  refresh(force?: boolean): Promise<void>;
  refreshLocal(): Promise<void>;
  begin(): Promise<void>;
  signOut(): Promise<void>;
  runLumenframe(): Promise<void>;
}

export type HubSession = SessionValues & SessionOperations;

// Each reading of the installed version that answered, also one that found what was known
// already. A failed read leaves `installed` null as a reading of none does; only these tell
// the two apart.
export interface InstalledReads {
  watch(reader: (installed: string | null) => void): () => void;
}

// "429" standing alone, or the phrase in any letter case, marks a rate-limited reply.
export function isRateLimited(text: string): boolean {
  return /(?<![A-Za-z0-9_])429(?![A-Za-z0-9_])/.test(text) || text.toLowerCase().includes("too many requests");
}

// Throttle, back-off and retry are measured on a clock that never goes back, so a wall
// clock set back during a back-off cannot stall refreshing; a pairing's expiry is a wall
// time and is compared with the wall clock.
const monotonicNow = (): number => performance.now();
const wallNow = (): number => Date.now();

type Timer = ReturnType<typeof setTimeout>;

interface PairingPoll {
  readonly pairing: Pairing;
  timer: ReturnType<typeof setInterval> | null;
  checking: boolean;
}

export class HubSessionController implements SessionOperations {
  private values: SessionValues;
  private readonly subscribers = new Set<() => void>();

  private lastSuccessAt: number | null = null;
  private inFlight: { generation: number; done: Promise<void> } | null = null;
  // Moved on by every sign-out, pairing step and approval: a refresh that began under an
  // older generation writes nothing of the account any more.
  private generation = 0;
  private backoffUntil = 0;
  private backoffDelay = FIRST_BACKOFF_MS;
  private retryAt: number | null = null;

  private started = false;
  private retryTimer: Timer | null = null;
  private installedTimer: ReturnType<typeof setInterval> | null = null;
  private poll: PairingPoll | null = null;
  private listening: Promise<Unlisten | null> | null = null;

  // Lumenframe's actions, one at a time across the page. Whichever part of the page
  // installs, the stage's progress bar goes when that install ends.
  readonly managed = new ManagedActions();
  // The hub's own update, under the same rule.
  readonly hubUpdate = new HubUpdateJob(this.managed);
  private readonly readers = new Set<(installed: string | null) => void>();
  readonly installedReads: InstalledReads = {
    watch: (reader) => {
      this.readers.add(reader);
      return () => this.readers.delete(reader);
    },
  };
  readonly actions = { managed: this.managed, hubUpdate: this.hubUpdate, installedReads: this.installedReads };

  constructor(native: boolean) {
    this.values = {
      native,
      connection: null,
      catalog: null,
      release: null,
      installed: null,
      pairing: null,
      progress: null,
      busy: false,
      checking: native,
      error: "",
    };
    this.managed.watch((kind) => {
      if (INSTALL_KINDS.has(kind)) this.set({ progress: null });
    });
  }

  readonly subscribe = (onChange: () => void): (() => void) => {
    this.subscribers.add(onChange);
    return () => this.subscribers.delete(onChange);
  };

  readonly snapshot = (): SessionValues => this.values;

  // Sets up the polls, the retry timer and the progress listening; stop() undoes it. Safe to
  // call again after stop().
  start(): void {
    if (this.started || !this.values.native) return;
    this.started = true;
    this.syncInstalledPoll();
    this.armRetry();
    this.startPairingPoll();
    this.listening = listen<unknown>("jorv:install-progress", (payload) => {
      if (isInstallProgress(payload) && this.managed.installing()) this.set({ progress: payload });
    }).catch(() => null);
  }

  stop(): void {
    if (!this.started) return;
    this.started = false;
    this.syncInstalledPoll();
    this.clearRetryTimer();
    this.stopPairingPoll();
    void this.listening?.then((unlisten) => unlisten?.());
    this.listening = null;
  }

  readonly refresh = (force = false): Promise<void> => {
    if (!this.values.native) return Promise.resolve();
    if (this.inFlight) {
      if (this.inFlight.generation === this.generation) return this.inFlight.done;
      // The running refresh began before a sign-out or an approval: what it read no longer
      // holds, so a fresh one follows it.
      return this.inFlight.done.then(() => this.refresh(force));
    }
    const now = monotonicNow();
    if (now < this.backoffUntil) return Promise.resolve();
    if (!force && this.lastSuccessAt !== null && now - this.lastSuccessAt < REFRESH_THROTTLE_MS)
      return this.refreshLocal();
    const run = { generation: this.generation, done: Promise.resolve() };
    this.inFlight = run;
    run.done = this.fullRefresh(run.generation).finally(() => {
      if (this.inFlight === run) this.inFlight = null;
    });
    return run.done;
  };

  readonly refreshLocal = async (): Promise<void> => {
    if (!this.values.native) return;
    // A read that began before an action changed the installed version tells of the old one;
    // the action reads it again itself.
    const at = this.managed.versions;
    let installed: string | null = null;
    let answered = false;
    try {
      installed = await readAnswer(invoke("lumenframe_installed_version"), orNull(isVersion));
      answered = true;
    } catch {
      // Counts as none, and is no reading.
    }
    if (at !== this.managed.versions) return;
    this.set({ installed });
    if (answered) for (const reader of this.readers) reader(installed);
  };

  readonly begin = async (): Promise<void> => {
    if (!this.values.native || this.values.busy) return;
    this.set({ busy: true });
    try {
      const pairing = await readAnswer(invoke("native_begin_pairing", { label: DEVICE_LABEL }), isPairing);
      this.generation++;
      this.setPairing(pairing);
      this.set({ error: "" });
      await openUrl(pairing.verification_url);
    } catch (reason) {
      this.set({ error: failureText(reason) });
    } finally {
      this.set({ busy: false });
    }
  };

  readonly signOut = async (): Promise<void> => {
    if (!this.values.native || this.values.busy) return;
    this.set({ busy: true });
    try {
      await invoke("native_sign_out");
      this.generation++;
      this.setPairing(null);
      this.set({ connection: { linked: false, account: null }, catalog: null, release: null, error: "" });
      this.lastSuccessAt = null;
      this.backoffUntil = 0;
      this.backoffDelay = FIRST_BACKOFF_MS;
      this.setRetryAt(null);
    } catch (reason) {
      this.set({ error: failureText(reason) });
    } finally {
      this.set({ busy: false });
    }
  };

  readonly runLumenframe = async (): Promise<void> => {
    const { effect: action } = mainAction(this.values);
    if (action === "none") return;
    if (action === "begin") return this.begin();
    if (action === "refresh") return this.refresh(true);
    // Does nothing while another of Lumenframe's actions runs elsewhere on the page.
    await this.managed.run(action, async () => {
      this.set({ busy: true, progress: null });
      try {
        if (action === "launch") {
          await invoke("lumenframe_launch");
        } else {
          const installed = await readAnswer(invoke("lumenframe_install"), isVersion);
          this.managed.versionsChanged();
          this.set({ installed });
        }
        this.set({ error: "" });
      } catch (reason) {
        this.set({ error: failureText(reason) });
      } finally {
        this.set({ busy: false, progress: null });
      }
    });
  };

  private async fullRefresh(generation: number): Promise<void> {
    this.set({ checking: true });
    const local = this.refreshLocal();
    // Each answer is written only while no sign-out or pairing step has come between.
    const current = () => generation === this.generation;
    try {
      const connection = await readAnswer(invoke("native_connection_state"), isConnectionState);
      if (!current()) return;
      this.set({ connection });
      if (!connection.linked) {
        this.set({ catalog: null, release: null });
        const pairing = await readAnswer(invoke("native_pending_pairing"), orNull(isPairing));
        if (!current()) return;
        this.setPairing(pairing);
      } else {
        this.setPairing(null);
        const catalog = await readAnswer(invoke("native_catalog"), isCatalog);
        if (!current()) return;
        this.set({ catalog, connection: { linked: true, account: catalog.account } });
        const release = await readAnswer(invoke("lumenframe_available_release"), isRelease);
        if (!current()) return;
        this.set({ release });
      }
      this.lastSuccessAt = monotonicNow();
      this.backoffUntil = 0;
      this.backoffDelay = FIRST_BACKOFF_MS;
      this.setRetryAt(null);
      this.set({ error: "" });
    } catch (reason) {
      if (!current()) return;
      const text = failureText(reason);
      if (isRateLimited(text)) {
        this.backoffUntil = monotonicNow() + this.backoffDelay;
        this.backoffDelay = Math.min(this.backoffDelay * 2, MAX_BACKOFF_MS);
        this.setRetryAt(this.backoffUntil);
        this.set({ error: RATE_LIMIT_MESSAGE });
      } else {
        this.set({ error: text });
      }
    } finally {
      await local;
      this.set({ checking: false });
    }
  }

  private set(patch: Partial<SessionValues>): void {
    const next = { ...this.values, ...patch };
    const keys = Object.keys(patch) as (keyof SessionValues)[];
    if (keys.every((key) => Object.is(next[key], this.values[key]))) return;
    this.values = next;
    this.syncInstalledPoll();
    for (const notify of this.subscribers) notify();
  }

  // The installed version is polled, and read on window focus, only while no user action runs.
  private syncInstalledPoll(): void {
    const wanted = this.started && !this.values.busy;
    if (wanted && this.installedTimer === null) {
      this.installedTimer = setInterval(this.pollInstalled, INSTALLED_POLL_MS);
      window.addEventListener("focus", this.pollInstalled);
    } else if (!wanted && this.installedTimer !== null) {
      clearInterval(this.installedTimer);
      this.installedTimer = null;
      window.removeEventListener("focus", this.pollInstalled);
    }
  }

  private readonly pollInstalled = (): void => {
    void this.refreshLocal();
  };

  private setRetryAt(at: number | null): void {
    if (at === this.retryAt) return;
    this.retryAt = at;
    this.armRetry();
  }

  private armRetry(): void {
    this.clearRetryTimer();
    if (!this.started || this.retryAt === null) return;
    const wait = Math.max(0, this.retryAt - monotonicNow()) + RETRY_MARGIN_MS;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.refresh(true);
    }, wait);
  }

  private clearRetryTimer(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private setPairing(pairing: Pairing | null): void {
    if (pairing === this.values.pairing) return;
    this.stopPairingPoll();
    this.set({ pairing });
    this.startPairingPoll();
  }

  private startPairingPoll(): void {
    const pairing = this.values.pairing;
    if (!this.started || pairing === null || this.poll !== null) return;
    const poll: PairingPoll = { pairing, timer: null, checking: false };
    this.poll = poll;
    poll.timer = setInterval(() => void this.checkPairing(poll), PAIRING_POLL_MS);
    // The first check runs once the step that stored the pairing has finished.
    queueMicrotask(() => {
      if (poll === this.poll) void this.checkPairing(poll);
    });
  }

  private stopPairingPoll(): void {
    if (this.poll?.timer != null) clearInterval(this.poll.timer);
    this.poll = null;
  }

  private async checkPairing(poll: PairingPoll): Promise<void> {
    // A check that falls due while the previous one still waits for its answer is skipped.
    if (poll.checking) return;
    if (wallNow() >= poll.pairing.expires_at * 1000) {
      this.setPairing(null);
      this.set({ error: EXPIRY_MESSAGE });
      return;
    }
    poll.checking = true;
    try {
      const status = await readAnswer(invoke("native_poll_pairing"), isPairingStatus);
      if (poll !== this.poll) return;
      if (status.status === "approved") {
        this.generation++;
        this.setPairing(null);
        void this.refresh(true);
      }
    } catch (reason) {
      if (poll === this.poll) this.set({ error: failureText(reason) });
    } finally {
      poll.checking = false;
    }
  }
}
