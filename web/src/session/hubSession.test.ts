import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell", async () => (await import("../testing/fakeShell")).shellModule());

import { deferred, fake, reject } from "../testing/fakeShell";
import { account, catalog, release as plainRelease } from "../testing/fixtures";
import { EXPIRY_MESSAGE, HubSessionController, RATE_LIMIT_MESSAGE, isRateLimited } from "./hubSession";
import { mainAction } from "./mainAction";
import type { Pairing, Release } from "./records";
import type { SessionValues } from "./sessionValues";

// The release as the hub answers it for one that names no publisher.
const release: Release = { ...plainRelease, publisher: null };
const START = Date.UTC(2026, 11, 16, 12, 0, 0);
const pairing = (expiresInSeconds: number): Pairing => ({
  code: "ABCD-1234",
  verification_url: "https://website.test/pair?code=ABCD-1234",
  expires_at: Math.floor(Date.now() / 1000) + expiresInSeconds,
  key_fingerprint: "fp",
});

const linked = () =>
  fake
    .answer("native_connection_state", { linked: true, account: null })
    .answer("native_catalog", catalog)
    .answer("lumenframe_available_release", release)
    .answer("lumenframe_installed_version", null);

const unlinked = (pending: Pairing | null = null) =>
  fake
    .answer("native_connection_state", { linked: false, account: null })
    .answer("native_pending_pairing", pending)
    .answer("lumenframe_installed_version", null);

const accountCalls = () => fake.names().filter((n) => n !== "lumenframe_installed_version");
const settle = () => vi.advanceTimersByTimeAsync(0);

let session: HubSessionController;
function started(native = true) {
  fake.native = native;
  session = new HubSessionController(native);
  session.start();
  return session;
}
const state = (): SessionValues => session.snapshot();

beforeEach(() => {
  vi.useFakeTimers({
    now: START,
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"],
  });
  fake.reset();
});
afterEach(() => {
  session?.stop();
  vi.useRealTimers();
});

describe("full refresh", () => {
  it("joins a second refresh to the running one and loads the linked account", async () => {
    linked();
    started();
    expect(state().checking).toBe(true);
    const first = session.refresh();
    const second = session.refresh(true);
    expect(second).toBe(first);
    await first;
    expect(fake.callsOf("native_connection_state")).toHaveLength(1);
    expect(state()).toMatchObject({
      connection: { linked: true, account },
      catalog,
      release,
      checking: false,
      error: "",
    });
  });

  it("re-reads only the installed version within 60 s of a success; forced, it runs in full", async () => {
    linked();
    started();
    await session.refresh();
    await vi.advanceTimersByTimeAsync(30_000);
    fake.calls = [];
    fake.answer("lumenframe_installed_version", "1.1.0");
    const throttled = session.refresh();
    expect(state().checking).toBe(false);
    await throttled;
    expect(fake.names()).toEqual(["lumenframe_installed_version"]);
    expect(state().installed).toBe("1.1.0");

    fake.calls = [];
    await session.refresh(true);
    expect(accountCalls()).toEqual(["native_connection_state", "native_catalog", "lumenframe_available_release"]);
  });

  it("keeps what earlier steps stored when a later step fails", async () => {
    linked().answer("lumenframe_available_release", reject("Release could not be checked."));
    started();
    await session.refresh();
    expect(state()).toMatchObject({ catalog, release: null, error: "Release could not be checked." });
    expect(state().connection).toEqual({ linked: true, account });
  });

  it("reads a pending pairing when not linked, and clears the account values", async () => {
    const pending = pairing(600);
    unlinked(pending).answer("native_poll_pairing", { status: "pending", device_id: null });
    started();
    await session.refresh();
    expect(state()).toMatchObject({ connection: { linked: false, account: null }, catalog: null, pairing: pending });
  });
});

describe("rate limit", () => {
  it.each([
    ["Account service rejected the request (429).", true],
    ["429", true],
    ["HTTP 429: slow down", true],
    ["Too Many Requests", true],
    ["TOO MANY REQUESTS", true],
    ["error 4290 from upstream", false],
    ["id 14291", false],
    ["code_429", false],
    ["a429b", false],
    ["too  many requests", false],
    ["Request timed out.", false],
  ])("%j counts as rate limited: %s", (text, limited) => {
    expect(isRateLimited(text)).toBe(limited);
  });

  it("backs off 60, 120, 240, 300, 300 s, retrying 100 ms after each back-off by itself", async () => {
    linked().answer("native_catalog", reject("Too many requests"));
    started();
    await session.refresh();
    expect(state().error).toBe(RATE_LIMIT_MESSAGE);
    for (const seconds of [60, 120, 240, 300, 300]) {
      fake.calls = [];
      // Nothing runs during the back-off, also when forced.
      await session.refresh(true);
      await vi.advanceTimersByTimeAsync(seconds * 1000 + 99);
      expect(accountCalls()).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(fake.callsOf("native_connection_state")).toHaveLength(1);
      expect(state().error).toBe(RATE_LIMIT_MESSAGE);
    }
  });

  it("a successful retry clears the message and returns the next back-off to 60 s", async () => {
    linked().answer("native_catalog", reject("429"));
    started();
    await session.refresh();
    await vi.advanceTimersByTimeAsync(60_100);
    expect(state().error).toBe(RATE_LIMIT_MESSAGE);
    fake.answer("native_catalog", catalog);
    await vi.advanceTimersByTimeAsync(120_100);
    expect(state()).toMatchObject({ catalog, error: "" });

    fake.answer("native_catalog", reject("429"));
    await session.refresh(true);
    fake.calls = [];
    await vi.advanceTimersByTimeAsync(60_100);
    expect(fake.callsOf("native_connection_state")).toHaveLength(1);
  });

  it("a wall clock set back during a back-off does not delay the retry", async () => {
    linked().answer("native_catalog", reject("429"));
    started();
    await session.refresh();
    vi.setSystemTime(START - 3_600_000);
    fake.answer("native_catalog", catalog);
    await vi.advanceTimersByTimeAsync(60_100);
    expect(state()).toMatchObject({ catalog, error: "" });
  });

  it("sign-out ends the back-off at once", async () => {
    linked().answer("native_catalog", reject("429")).answer("native_sign_out", null);
    started();
    await session.refresh();
    await session.signOut();
    expect(state()).toMatchObject({ connection: { linked: false, account: null }, error: "" });
    unlinked();
    fake.calls = [];
    await vi.advanceTimersByTimeAsync(120_000);
    expect(accountCalls()).toEqual([]);
    await session.refresh();
    expect(fake.callsOf("native_connection_state")).toHaveLength(1);
  });
});

describe("pairing poll", () => {
  it("clears an expired pairing with the expiry message, without polling", async () => {
    unlinked(pairing(-1));
    started();
    await session.refresh();
    await settle();
    expect(state()).toMatchObject({ pairing: null, error: EXPIRY_MESSAGE });
    expect(fake.callsOf("native_poll_pairing")).toHaveLength(0);
  });

  it("polls every 3 s until approved, then refreshes into the linked state", async () => {
    let approvals = 0;
    unlinked(pairing(600)).answer("native_poll_pairing", () =>
      ++approvals < 3 ? { status: "pending", device_id: null } : { status: "approved", device_id: "dev-1" },
    );
    started();
    await session.refresh();
    expect(fake.callsOf("native_poll_pairing")).toHaveLength(1);
    linked();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(state().pairing).not.toBeNull();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(state()).toMatchObject({ pairing: null, connection: { linked: true, account }, catalog, release });
    fake.calls = [];
    await vi.advanceTimersByTimeAsync(9_000);
    expect(fake.callsOf("native_poll_pairing")).toHaveLength(0);
  });

  it("expires while polling, and a failing poll shows its text and goes on", async () => {
    unlinked(pairing(7)).answer("native_poll_pairing", reject("Pairing could not be checked."));
    started();
    await session.refresh();
    await settle();
    expect(state().error).toBe("Pairing could not be checked.");
    await vi.advanceTimersByTimeAsync(3_000);
    expect(fake.callsOf("native_poll_pairing")).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(6_000);
    expect(state()).toMatchObject({ pairing: null, error: EXPIRY_MESSAGE });
  });

  it("skips a check while the previous one still waits, and ignores a stopped poll's answer", async () => {
    const slow = deferred();
    unlinked(pairing(600)).answer("native_poll_pairing", () => slow.promise);
    started();
    await session.refresh();
    await vi.advanceTimersByTimeAsync(9_000);
    expect(fake.callsOf("native_poll_pairing")).toHaveLength(1);
    session.stop();
    slow.resolve({ status: "approved", device_id: "x" });
    await settle();
    expect(state().pairing).not.toBeNull();
  });

  it("an approval during a back-off clears the pairing; the account links only at the retry", async () => {
    const pollAnswer = deferred();
    unlinked(pairing(600)).answer("native_poll_pairing", () => pollAnswer.promise);
    started();
    await session.refresh();
    // A refresh is rate limited while the first check waits for its answer.
    fake.answer("native_connection_state", reject("429"));
    await session.refresh(true);
    expect(state().error).toBe(RATE_LIMIT_MESSAGE);
    linked();
    pollAnswer.resolve({ status: "approved", device_id: "dev-1" });
    await settle();
    expect(state().pairing).toBeNull();
    expect(state().connection?.linked).toBe(false);
    await vi.advanceTimersByTimeAsync(60_100);
    expect(state()).toMatchObject({ connection: { linked: true, account }, error: "" });
  });
});

describe("answers that belong to an earlier state", () => {
  // A refresh held at the summary, a sign-out, then the summary's answer let through.
  async function signOutWhileTheSummaryWaits(answer: Parameters<ReturnType<typeof deferred>["resolve"]>[0]) {
    const summary = deferred();
    linked().answer("native_catalog", () => summary.promise).answer("native_sign_out", null);
    started();
    const running = session.refresh();
    await settle();
    await session.signOut();
    summary.resolve(answer);
    await running;
  }

  it("a sign-out while a refresh waits for the summary: nothing of that refresh is written", async () => {
    await signOutWhileTheSummaryWaits(catalog);
    expect(state()).toMatchObject({ connection: { linked: false, account: null }, catalog: null, release: null, checking: false });
    expect(fake.callsOf("lumenframe_available_release")).toHaveLength(0);
    // Not throttled: the refresh that began before the sign-out counts for nothing.
    unlinked();
    fake.calls = [];
    await session.refresh();
    expect(fake.callsOf("native_connection_state")).toHaveLength(1);
  });

  it.each([
    ["fails", reject("Account service could not be reached.")],
    ["is rate limited", reject("429")],
  ])("a sign-out while a refresh waits: its answer that %s shows nothing and starts no back-off", async (_what, answer) => {
    await signOutWhileTheSummaryWaits(answer);
    expect(state().error).toBe("");
    unlinked();
    fake.calls = [];
    await session.refresh(true);
    expect(fake.callsOf("native_connection_state")).toHaveLength(1);
  });

  it("an approval while a refresh that read \"not linked\" still runs ends linked", async () => {
    const firstRead = deferred<string | null>();
    let reads = 0;
    unlinked(pairing(600))
      .answer("lumenframe_installed_version", () => (++reads === 1 ? firstRead.promise : null))
      .answer("native_poll_pairing", { status: "approved", device_id: "dev-1" });
    started();
    const running = session.refresh();
    await settle();
    expect(fake.names()).toEqual(["lumenframe_installed_version", "native_connection_state", "native_pending_pairing", "native_poll_pairing"]);
    expect(state().pairing).toBeNull();
    linked();
    await vi.advanceTimersByTimeAsync(1_500);
    firstRead.resolve(null);
    await running;
    await settle();
    expect(state()).toMatchObject({ connection: { linked: true, account }, catalog, release, checking: false });
  });

  it("a pairing begun while a refresh reads the pending pairing is kept", async () => {
    const pendingRead = deferred();
    const begun = pairing(600);
    unlinked()
      .answer("native_pending_pairing", () => pendingRead.promise)
      .answer("native_begin_pairing", begun)
      .answer("native_poll_pairing", { status: "pending", device_id: null })
      .answer("opener|open_url", null);
    started();
    const running = session.refresh();
    await settle();
    await session.begin();
    pendingRead.resolve(null);
    await running;
    expect(state().pairing).toEqual(begun);
  });
});

describe("installed-version poll", () => {
  it("reads every 3 s and on focus, but not while a user action runs", async () => {
    const install = deferred<string>();
    linked().answer("lumenframe_install", () => install.promise);
    started();
    await session.refresh();
    fake.calls = [];
    await vi.advanceTimersByTimeAsync(3_000);
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(fake.callsOf("lumenframe_installed_version")).toHaveLength(2);

    fake.calls = [];
    const run = session.runLumenframe();
    expect(state().busy).toBe(true);
    await vi.advanceTimersByTimeAsync(9_000);
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(fake.names()).toEqual(["lumenframe_install"]);

    install.resolve("1.1.0");
    await run;
    fake.calls = [];
    await vi.advanceTimersByTimeAsync(2_999);
    expect(fake.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.names()).toEqual(["lumenframe_installed_version"]);
  });

  it("a read that began before an install answered does not write the old version back", async () => {
    const read = deferred<string | null>();
    linked().answer("lumenframe_install", "1.1.0");
    started();
    await session.refresh();
    fake.answer("lumenframe_installed_version", () => read.promise);
    const late = session.refreshLocal();
    await session.runLumenframe();
    expect(state().installed).toBe("1.1.0");
    read.resolve("1.0.0");
    await late;
    expect(state().installed).toBe("1.1.0");
  });

  it("tells its watchers of each reading, none among them, but not of a failed or overtaken read", async () => {
    const late = deferred<string | null>();
    linked().answer("lumenframe_install", "1.1.0");
    started();
    await session.refresh();
    const told: (string | null)[] = [];
    session.installedReads.watch((installed) => told.push(installed));
    for (const answer of ["1.0.0", "1.0.0", reject("Install check stopped unexpectedly."), null, () => late.promise]) {
      fake.answer("lumenframe_installed_version", answer);
      void session.refreshLocal();
      await settle();
    }
    expect(state().installed).toBeNull();
    await session.runLumenframe();
    late.resolve("1.0.0");
    await settle();
    expect(told).toEqual(["1.0.0", "1.0.0", null]);
    expect(state().installed).toBe("1.1.0");
  });

  it("a failed read gives no installed version and reports nothing", async () => {
    linked().answer("lumenframe_installed_version", reject("Install check stopped unexpectedly."));
    started();
    await session.refresh();
    expect(state()).toMatchObject({ installed: null, error: "" });
  });
});

describe("user actions", () => {
  it("begin stores the pairing and opens its approval page; its failures show their text", async () => {
    const pending = pairing(600);
    unlinked()
      .answer("native_begin_pairing", pending)
      .answer("native_poll_pairing", { status: "pending", device_id: null })
      .answer("opener|open_url", null);
    started();
    await session.begin();
    expect(fake.callsOf("native_begin_pairing")[0]?.args).toEqual({ label: "This Windows computer" });
    expect(fake.opened).toEqual([pending.verification_url]);
    expect(state()).toMatchObject({ pairing: pending, busy: false, error: "" });

    fake.answer("opener|open_url", reject("opener.open_url not allowed for https://elsewhere.test/"));
    await session.begin();
    expect(state().error).toBe("opener.open_url not allowed for https://elsewhere.test/");
    expect(state().pairing).toEqual(pending);
  });

  it("a failed sign-out keeps the account and shows the failure", async () => {
    linked().answer("native_sign_out", reject("Sign-out failed."));
    started();
    await session.refresh();
    await session.signOut();
    expect(state()).toMatchObject({ connection: { linked: true, account }, catalog, release, error: "Sign-out failed." });
  });

  it("does nothing while busy", async () => {
    const launch = deferred();
    linked()
      .answer("lumenframe_installed_version", "1.1.0")
      .answer("lumenframe_launch", () => launch.promise)
      .answer("native_sign_out", null)
      .answer("native_begin_pairing", pairing(600));
    started();
    await session.refresh();
    const run = session.runLumenframe();
    await Promise.all([session.begin(), session.signOut(), session.runLumenframe()]);
    expect(fake.names().filter((n) => n !== "lumenframe_installed_version")).toEqual([
      "native_connection_state",
      "native_catalog",
      "lumenframe_available_release",
      "lumenframe_launch",
    ]);
    launch.resolve(null);
    await run;
  });

  it("install clears the progress before and after, and the new version becomes installed", async () => {
    const install = deferred<string>();
    linked().answer("lumenframe_install", () => install.promise);
    started();
    await session.refresh();
    await settle();
    fake.push("jorv:install-progress", { name: "old.zip", downloaded: 1, total: 2 });
    const run = session.runLumenframe();
    expect(state().progress).toBeNull();
    fake.push("jorv:install-progress", { name: "lumenframe.exe", downloaded: 5, total: 10 });
    expect(state().progress).toEqual({ name: "lumenframe.exe", downloaded: 5, total: 10 });
    install.resolve("1.1.0");
    await run;
    expect(state()).toMatchObject({ installed: "1.1.0", progress: null, busy: false, error: "" });
    expect(mainAction(state()).effect).toBe("launch");
  });
});

describe("bad answers", () => {
  it.each([
    ["a wrong-shaped connection state", { linked: "yes" }, "The hub sent an answer the page could not read."],
    ["a rejection without text", undefined, "Something went wrong. Try again."],
    ["an empty rejection", "", "Something went wrong. Try again."],
    ["an Error", new Error("boom"), "boom"],
  ])("%s shows a sentence, never a raw value", async (_what, answer, shown) => {
    fake.answer("lumenframe_installed_version", null);
    fake.answer("native_connection_state", answer instanceof Object && !(answer instanceof Error) ? answer : reject(answer));
    started();
    await session.refresh();
    expect(state().error).toBe(shown);
  });

  it("ignores event payloads that are not install progress", async () => {
    linked();
    started();
    await settle();
    for (const payload of [null, "x", { name: "a" }, { name: "a", downloaded: -1, total: 2 }, [1, 2, 3]])
      fake.push("jorv:install-progress", payload);
    expect(state().progress).toBeNull();
  });
});

describe("lifecycle", () => {
  it("in a plain browser every operation does nothing", async () => {
    started(false);
    await Promise.all([session.refresh(true), session.refreshLocal(), session.begin(), session.signOut(), session.runLumenframe()]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fake.calls).toEqual([]);
    expect(state()).toMatchObject({ native: false, checking: false, busy: false, error: "" });
  });

  it("stopping cancels the timers and ends the event listening", async () => {
    linked().answer("native_catalog", reject("429"));
    started();
    await session.refresh();
    expect(fake.listeners.get("jorv:install-progress")?.size).toBe(1);
    session.stop();
    await settle();
    expect(fake.listeners.get("jorv:install-progress")?.size).toBe(0);
    fake.calls = [];
    await vi.advanceTimersByTimeAsync(400_000);
    window.dispatchEvent(new Event("focus"));
    expect(fake.calls).toEqual([]);
  });
});

describe("Lumenframe's actions across the page", () => {
  it("the main action does nothing while another of them runs, and runs once it has ended", async () => {
    const removal = deferred();
    linked().answer("lumenframe_install", "1.1.0");
    started();
    await session.refresh();
    const other = session.managed.run("uninstall", () => removal.promise.then(() => undefined));
    expect(session.managed.running()).toBe("uninstall");
    await session.runLumenframe();
    expect(fake.callsOf("lumenframe_install")).toHaveLength(0);
    expect(state().busy).toBe(false);
    // The installed version is still polled meanwhile.
    fake.calls = [];
    await vi.advanceTimersByTimeAsync(3_000);
    expect(fake.names()).toEqual(["lumenframe_installed_version"]);

    removal.resolve(null);
    await other;
    expect(session.managed.running()).toBeNull();
    await session.runLumenframe();
    expect(fake.callsOf("lumenframe_install")).toHaveLength(1);
  });

  it("refuses a second action while one runs, and is free again however the first ends", async () => {
    started();
    const first = deferred();
    const running = session.managed.run("launch", () => first.promise.then(() => undefined));
    let ran = false;
    expect(
      await session.managed.run("restore", async () => {
        ran = true;
      }),
    ).toBe(false);
    expect(ran).toBe(false);
    first.reject(new Error("stray"));
    await expect(running).rejects.toThrow("stray");
    expect(session.managed.running()).toBeNull();
    expect(await session.managed.run("restore", async () => undefined)).toBe(true);
  });

  it("an update from the Updates view: the last progress goes as it starts and as it ends", async () => {
    linked();
    started();
    await settle();
    const progress = { name: "AI_MODELS.zip", downloaded: 5, total: 5 };
    const earlier = deferred();
    const install = session.managed.run("install", () => earlier.promise.then(() => undefined));
    fake.push("jorv:install-progress", progress);
    earlier.resolve(null);
    await install;
    const task = deferred();
    const run = session.managed.run("app-update", () => task.promise.then(() => undefined));
    expect(state().progress).toBeNull();
    fake.push("jorv:install-progress", progress);
    expect(state().progress).toEqual(progress);
    task.resolve(null);
    await run;
    expect(state().progress).toBeNull();
  });

  it.each([
    ["after its install has answered", "install"],
    ["during an uninstall", "uninstall"],
  ] as const)("a progress event %s is ignored", async (_what, kind) => {
    linked();
    started();
    await settle();
    const ended = session.managed.run("install", async () => undefined);
    await ended;
    const task = deferred();
    const run = kind === "uninstall" ? session.managed.run(kind, () => task.promise.then(() => undefined)) : null;
    fake.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 100, total: 100 });
    expect(state().progress).toBeNull();
    task.resolve(null);
    await run;
  });
});
