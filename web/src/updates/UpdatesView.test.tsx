import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell", async () => (await import("../testing/fakeShell")).shellModule());

import { ManagedAppActions } from "../managed/ManagedAppActions";
import type { HubUpdate, UpdateEvent } from "../shell";
import { deferred, fake, reject } from "../testing/fakeShell";
import { account, catalog, release } from "../testing/fixtures";
import { renderPage } from "../testing/pageHarness";
import { HUB_CHECK_LIMIT_MS } from "./updatesController";
import { APP_DOWNLOADING, HUB_CHECK_FAILED, HUB_DOWNLOADING, HUB_INSTALLED, HUB_INSTALLING, HUB_UP_TO_DATE, NOTE } from "./updatesText";
import { UpdatesView } from "./UpdatesView";

const hubUpdate = (rid = 7): HubUpdate => ({ rid, version: "0.2.8", currentVersion: "0.2.7", date: "", notes: "" });

function answers({ installed = "1.0.0" as string | null, previous = null as string | null, update = null as unknown } = {}) {
  return fake
    .answer("native_connection_state", { linked: true, account })
    .answer("native_catalog", catalog)
    .answer("lumenframe_available_release", release)
    .answer("lumenframe_installed_version", installed)
    .answer("lumenframe_previous_version", previous)
    .answer("app|version", "0.2.7")
    .answer("updater|check", update)
    .answer("resources|close", null);
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const draw = async () => {
  const page = renderPage((session) => <UpdatesView session={session} />);
  await flush();
  return page;
};
const lede = () => document.querySelector(".page__lede")?.textContent;
// Each row as its title, its version line, its status and its button.
const rows = () =>
  [...document.querySelectorAll(".update-row")].map((row) => {
    const b = row.querySelector("button")!;
    return [...[...row.querySelectorAll("h2, span, p")].map((e) => e.textContent), `${b.textContent}${b.disabled ? " (disabled)" : ""}`];
  });
const actions = () =>
  [...document.querySelectorAll(".updates .update-actions button, .updates .app-management button")].map(
    (b) => `${b.textContent}${(b as HTMLButtonElement).disabled ? " (disabled)" : ""}`,
  );
const bars = () =>
  screen.queryAllByRole("progressbar").map((p) => [p.getAttribute("aria-label"), p.getAttribute("value"), p.getAttribute("max")]);
const closed = () => fake.callsOf("resources|close").map((c) => c.args.rid);
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const hubRow = () => document.querySelectorAll<HTMLButtonElement>(".update-row button")[0]!;
const appRow = () => document.querySelectorAll<HTMLButtonElement>(".update-row button")[1]!;
const events = () => fake.callsOf("updater|download_and_install")[0]!.args.onEvent as (e: UpdateEvent | unknown) => void;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"] });
  fake.reset();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the check", () => {
  it("asks for the version, the hub update within 15 s, the installed and the previous version together", async () => {
    const version = deferred<string>();
    answers({ previous: "0.9.0", update: hubUpdate() }).answer("app|version", () => version.promise);
    await draw();
    // All four are asked before any has answered.
    expect(fake.names().filter((n) => ["app|version", "updater|check", "lumenframe_previous_version"].includes(n))).toEqual([
      "app|version",
      "updater|check",
      "lumenframe_previous_version",
    ]);
    expect(fake.callsOf("updater|check")[0]?.args).toEqual({ timeout: HUB_CHECK_LIMIT_MS });
    expect(lede()).toBe("Checking for updates.");
    expect(rows()[0]).toEqual(["JORV Hub", "Installed …", "Checking Hub release…", "Soon (disabled)"]);
    version.resolve("0.2.7");
    await flush();
    expect(lede()).toBe("2 updates ready to install.");
    expect(rows()).toEqual([
      ["JORV Hub", "Installed 0.2.7", "JORV Hub 0.2.8 is ready to install.", "Update"],
      ["Lumenframe", "Installed 1.0.0", "Lumenframe 1.1.0 is ready.", "Update"],
    ]);
    expect(actions()).toEqual(["Restore Lumenframe 0.9.0", "Check again", "Create desktop shortcut", "Uninstall Lumenframe"]);
    expect(document.querySelector(".page__note")?.textContent).toBe(NOTE);
    expect(screen.getByRole("region", { name: "Installed software" })).toBeInTheDocument();
  });

  it.each<[string, unknown, string, string, string]>([
    ["no newer hub", null, HUB_UP_TO_DATE, "Current (disabled)", "Everything is up to date."],
    ["the check timed out", reject("The update feed did not answer in time."), HUB_CHECK_FAILED, "Soon (disabled)", "Some updates could not be checked."],
    ["the check answered nonsense", { version: 8 }, HUB_CHECK_FAILED, "Soon (disabled)", "Some updates could not be checked."],
  ])("%s", async (_what, update, status, label, ledeText) => {
    answers({ installed: "1.1.0", update });
    await draw();
    expect(rows()).toEqual([
      ["JORV Hub", "Installed 0.2.7", status, label],
      ["Lumenframe", "Installed 1.1.0", "Lumenframe is up to date.", "Current (disabled)"],
    ]);
    expect(lede()).toBe(ledeText);
  });

  it("failed version reads count as nothing installed and no previous version", async () => {
    answers()
      .answer("app|version", reject("not allowed"))
      .answer("lumenframe_installed_version", reject("Install check stopped unexpectedly."))
      .answer("lumenframe_previous_version", reject("Previous install check stopped unexpectedly."));
    await draw();
    expect(rows()[0]?.[1]).toBe("Installed …");
    expect(rows()[1]).toEqual(["Lumenframe", "Not installed", "Lumenframe 1.1.0 is ready.", "Install"]);
    expect(actions()).toEqual(["Check again"]);
  });

  it("Check again checks afresh beside a forced refresh, releasing the handle it held", async () => {
    answers({ update: hubUpdate(7) });
    await draw();
    const check = deferred();
    fake.answer("updater|check", () => check.promise);
    fake.calls = [];
    fireEvent.click(button("Check again"));
    expect(fake.callsOf("native_connection_state")).toHaveLength(1);
    expect(actions()[0]).toBe("Checking… (disabled)");
    check.resolve(hubUpdate(8));
    await flush();
    expect(closed()).toEqual([7]);
    expect(actions()[0]).toBe("Check again");
  });

  it("a failed check keeps the update it held", async () => {
    answers({ update: hubUpdate(7) });
    await draw();
    fake.answer("updater|check", reject("offline"));
    fireEvent.click(button("Check again"));
    await flush();
    expect(rows()[0]).toEqual(["JORV Hub", "Installed 0.2.7", HUB_CHECK_FAILED, "Update"]);
    expect(closed()).toEqual([]);
    expect(lede()).toBe("2 updates ready to install.");
  });
});

describe("the hub update", () => {
  it("follows the download's events to the installer", async () => {
    const run = deferred();
    answers({ installed: "1.1.0", update: hubUpdate() }).answer("updater|download_and_install", () => run.promise);
    await draw();
    fireEvent.click(button("Update"));
    expect(rows()[0]).toEqual(["JORV Hub", "Installed 0.2.7", HUB_DOWNLOADING, "Working… (disabled)"]);
    expect(lede()).toBe("Update in progress.");
    expect(actions()[0]).toBe("Check again (disabled)");
    expect(fake.callsOf("updater|download_and_install")[0]?.args.rid).toBe(7);
    act(() => events()({ event: "start", contentLength: 100 }));
    act(() => events()({ event: "progress", chunkLength: 30 }));
    // Events of another shape change nothing.
    act(() => events()({ event: "progress", chunkLength: -5 }));
    act(() => events()({ event: "progress" }));
    act(() => events()("finish"));
    act(() => events()({ event: "progress", chunkLength: 50 }));
    expect(bars()).toEqual([["Downloading Hub update", "80", "100"]]);
    act(() => events()({ event: "finish" }));
    expect(rows()[0]?.[2]).toBe(HUB_INSTALLING);
    run.resolve(null);
    await flush();
    // The update is used up: it is no longer offered, and its handle is released.
    expect(rows()[0]).toEqual(["JORV Hub", "Installed 0.2.7", HUB_INSTALLED, "Soon (disabled)"]);
    expect(closed()).toEqual([7]);
    expect(bars()).toEqual([["Downloading Hub update", "80", "100"]]);
  });

  it("without a length draws no bar; a failure shows its text and gives the button back", async () => {
    const run = deferred();
    answers({ update: hubUpdate() }).answer("updater|download_and_install", () => run.promise);
    await draw();
    fireEvent.click(hubRow());
    act(() => events()({ event: "start", contentLength: null }));
    act(() => events()({ event: "progress", chunkLength: 4096 }));
    expect(bars()).toEqual([]);
    act(() => events()({ event: "finish" }));
    expect(rows()[0]?.[2]).toBe(HUB_INSTALLING);
    run.reject("The update signature does not match the package.");
    await flush();
    expect(rows()[0]).toEqual(["JORV Hub", "Installed 0.2.7", "Hub update did not install: The update signature does not match the package.", "Update"]);
    expect(rows()[1]?.[3]).toBe("Update");
    expect(lede()).toBe("2 updates ready to install.");
  });
});

describe("the hub update handle", () => {
  it("is released when the view goes away while it waits", async () => {
    answers({ update: hubUpdate(7) });
    const page = await draw();
    page.show(false);
    await flush();
    expect(closed()).toEqual([7]);
  });

  it.each([
    ["fails", (run: ReturnType<typeof deferred>) => run.reject("The connection was reset.")],
    ["ends without the hub ending", (run: ReturnType<typeof deferred>) => run.resolve(null)],
  ])("stays held while its install runs, and is released once it %s after the view went away", async (_what, end) => {
    const run = deferred();
    answers({ update: hubUpdate(7) }).answer("updater|download_and_install", () => run.promise);
    const page = await draw();
    fireEvent.click(hubRow());
    page.show(false);
    await flush();
    expect(closed()).toEqual([]);
    end(run);
    await flush();
    expect(closed()).toEqual([7]);
  });

  it("answered after the view went away, is released at once", async () => {
    const check = deferred();
    answers().answer("updater|check", () => check.promise);
    const page = await draw();
    page.show(false);
    check.resolve(hubUpdate(9));
    await flush();
    expect(closed()).toEqual([9]);
  });
});

describe("Lumenframe's update and restore", () => {
  it("installs the offered release with its progress, then reads the previous version", async () => {
    const install = deferred<string>();
    answers({ installed: "1.0.0" }).answer("lumenframe_install", () => install.promise);
    await draw();
    fireEvent.click(appRow());
    expect(rows()[1]).toEqual(["Lumenframe", "Installed 1.0.0", APP_DOWNLOADING, "Working… (disabled)"]);
    expect(lede()).toBe("Update in progress.");
    act(() => fake.push("jorv:install-progress", { name: "lumenframe.exe", downloaded: 10, total: 40 }));
    expect(bars()).toEqual([["Downloading lumenframe.exe", "10", "40"]]);
    // More than the whole file shows a full bar; another file takes the label.
    act(() => fake.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 90, total: 60 }));
    expect(bars()).toEqual([["Downloading AI_MODELS.zip", "60", "60"]]);
    fake.answer("lumenframe_installed_version", "1.1.0").answer("lumenframe_previous_version", "1.0.0");
    fake.calls = [];
    install.resolve("1.1.0");
    await flush();
    expect(fake.names()).toEqual(["lumenframe_previous_version", "lumenframe_installed_version"]);
    expect(rows()[1]).toEqual(["Lumenframe", "Installed 1.1.0", "Lumenframe 1.1.0 is ready. Your projects were preserved.", "Current (disabled)"]);
    expect(bars()).toEqual([]);
    expect(actions()[0]).toBe("Restore Lumenframe 1.0.0");
    expect(lede()).toBe("Everything is up to date.");
  });

  it.each([
    ["the install", { lumenframe_install: reject("Release file hash did not match.") }, "Lumenframe did not update: Release file hash did not match.", "Update"],
    // The install itself went through: the row shows the version now installed.
    ["the previous-version read", { lumenframe_install: "1.1.0", lumenframe_previous_version: reject("Previous install check stopped unexpectedly.") },
      "Lumenframe 1.1.0 is ready. Your projects were preserved. The previous version could not be read: Previous install check stopped unexpectedly.",
      "Current (disabled)"],
    ["an unreadable answer", { lumenframe_install: 11 }, "Lumenframe did not update: The hub sent an answer the page could not read.", "Update"],
  ])("a failure of %s shows its text", async (_what, failing, message, after) => {
    answers();
    await draw();
    for (const [name, answer] of Object.entries(failing)) fake.answer(name, answer);
    fireEvent.click(appRow());
    await flush();
    expect(rows()[1]?.[2]).toBe(message);
    expect(rows()[1]?.[3]).toBe(after);
    expect(actions()[0]).toBe("Check again");
  });

  it("restores the previous version, after which the button names the one it replaced", async () => {
    answers({ installed: "1.1.0", previous: "1.0.0" }).answer("lumenframe_rollback", "1.0.0");
    await draw();
    fake.answer("lumenframe_installed_version", "1.0.0").answer("lumenframe_previous_version", "1.1.0");
    fireEvent.click(button("Restore Lumenframe 1.0.0"));
    await flush();
    expect(rows()[1]).toEqual(["Lumenframe", "Installed 1.0.0", "Restored Lumenframe 1.0.0. Your projects were preserved.", "Update"]);
    expect(actions()[0]).toBe("Restore Lumenframe 1.1.0");
  });

  it.each([
    [
      "the restore",
      { lumenframe_rollback: reject("The previous app or MCP companion is missing. Keep the current version and repair Lumenframe.") },
      "Could not restore the previous version: The previous app or MCP companion is missing. Keep the current version and repair Lumenframe.",
      ["Installed 1.1.0", "Current (disabled)"],
    ],
    // The restore itself went through: the row shows the version now installed.
    [
      "the previous-version read",
      { lumenframe_rollback: "1.0.0", lumenframe_previous_version: reject("Previous install check stopped unexpectedly.") },
      "Restored Lumenframe 1.0.0. Your projects were preserved. The previous version could not be read: Previous install check stopped unexpectedly.",
      ["Installed 1.0.0", "Update"],
    ],
  ])("a failure of %s shows its text and gives the buttons back", async (_what, failing, message, after) => {
    answers({ installed: "1.1.0", previous: "1.0.0" });
    await draw();
    for (const [name, answer] of Object.entries(failing)) fake.answer(name, answer);
    fireEvent.click(button("Restore Lumenframe 1.0.0"));
    await flush();
    const [, installed, status, label] = rows()[1]!;
    expect([installed, status, label]).toEqual([after[0], message, after[1]]);
    // A previous version that could not be read counts as none.
    expect(actions().slice(0, 2)).toEqual("lumenframe_previous_version" in failing ? ["Check again", "Create desktop shortcut"] : ["Restore Lumenframe 1.0.0", "Check again"]);
  });

  it("an uninstall elsewhere on the page forgets the previous version", async () => {
    answers({ installed: "1.1.0", previous: "1.0.0" });
    const page = await draw();
    fake.answer("lumenframe_installed_version", null);
    await act(() => page.session().refreshLocal());
    expect(rows()[1]?.[1]).toBe("Not installed");
    expect(actions()).toEqual(["Check again"]);
  });
});

describe("one of the view's three actions at a time", () => {
  it.each<[string, () => void, string[]]>([
    ["the hub update", () => fireEvent.click(hubRow()), ["Restore Lumenframe 0.9.0 (disabled)", "Check again (disabled)", "Create desktop shortcut", "Uninstall Lumenframe (disabled)"]],
    ["Lumenframe's update", () => fireEvent.click(appRow()), ["Restore Lumenframe 0.9.0 (disabled)", "Check again (disabled)", "Create desktop shortcut (disabled)", "Uninstall Lumenframe (disabled)"]],
    ["the restore", () => fireEvent.click(button("Restore Lumenframe 0.9.0")), ["Restore Lumenframe 0.9.0 (disabled)", "Check again (disabled)", "Create desktop shortcut (disabled)", "Uninstall Lumenframe (disabled)"]],
  ])("while %s runs the others read Working… or are disabled, and pressing them calls nothing", async (_what, start, others) => {
    const held = deferred();
    answers({ installed: "1.0.0", previous: "0.9.0", update: hubUpdate() })
      .answer("updater|download_and_install", () => held.promise)
      .answer("lumenframe_install", () => held.promise)
      .answer("lumenframe_rollback", () => held.promise);
    await draw();
    start();
    expect(lede()).toBe("Update in progress.");
    expect(rows().map((r) => r[3])).toEqual(["Working… (disabled)", "Working… (disabled)"]);
    expect(actions()).toEqual(others);
    fireEvent.click(hubRow());
    fireEvent.click(appRow());
    fireEvent.click(button("Restore Lumenframe 0.9.0"));
    await flush();
    expect(fake.names().filter((n) => ["updater|download_and_install", "lumenframe_install", "lumenframe_rollback"].includes(n))).toHaveLength(1);
    held.reject("offline");
    await flush();
    expect(rows()[0]?.[3]).toBe("Update");
    expect(actions()[0]).toBe("Restore Lumenframe 0.9.0");
  });
});

describe("each row shows only what is true now", () => {
  it("one failed installed-version read hides Restore until the version is read again", async () => {
    answers({ installed: "1.1.0", previous: "1.0.0" });
    const page = await draw();
    fake.answer("lumenframe_installed_version", reject("Install check stopped unexpectedly."));
    await act(() => page.session().refreshLocal());
    expect(actions()).toEqual(["Check again"]);
    fake.answer("lumenframe_installed_version", "1.1.0");
    await act(() => page.session().refreshLocal());
    await flush();
    expect(actions().slice(0, 2)).toEqual(["Restore Lumenframe 1.0.0", "Check again"]);
  });

  it("an uninstall after a restore drops the restore's outcome", async () => {
    answers({ installed: "1.1.0", previous: "1.0.0" }).answer("lumenframe_rollback", "1.0.0");
    await draw();
    fake.answer("lumenframe_installed_version", "1.0.0").answer("lumenframe_previous_version", "1.1.0");
    fireEvent.click(button("Restore Lumenframe 1.0.0"));
    await flush();
    expect(rows()[1]?.[2]).toBe("Restored Lumenframe 1.0.0. Your projects were preserved.");
    fake
      .answer("lumenframe_remove", () => {
        fake.answer("lumenframe_installed_version", null);
        return { removedApp: true, removedModels: false, warning: null };
      })
      .answer("lumenframe_previous_version", null);
    fireEvent.click(button("Uninstall Lumenframe"));
    fireEvent.click(button("Uninstall app"));
    await flush();
    expect(rows()[1]).toEqual(["Lumenframe", "Not installed", "Lumenframe 1.1.0 is ready.", "Install"]);
  });

  // Removed outside the page: no action of the page tells of it, only the session's reading
  // of none; a failed read before it changes nothing the view shows.
  it.each([
    ["the next poll", []],
    ["a poll after a failed one", [reject("Install check stopped unexpectedly.")]],
  ])("Lumenframe removed outside the page drops the update's outcome at %s", async (_when, before) => {
    answers({ installed: "1.0.0", previous: "0.9.0" }).answer("lumenframe_install", "1.1.0");
    const page = await draw();
    fake.answer("lumenframe_previous_version", "1.0.0").answer("lumenframe_installed_version", "1.1.0");
    fireEvent.click(appRow());
    await flush();
    const outcome = "Lumenframe 1.1.0 is ready. Your projects were preserved.";
    expect(rows()[1]?.[2]).toBe(outcome);
    for (const answer of before) {
      fake.answer("lumenframe_installed_version", answer);
      await act(() => page.session().refreshLocal());
      expect(rows()[1]?.[2]).toBe(outcome);
    }
    fake.answer("lumenframe_installed_version", null).answer("lumenframe_previous_version", null);
    await act(() => page.session().refreshLocal());
    await flush();
    expect(rows()[1]).toEqual(["Lumenframe", "Not installed", "Lumenframe 1.1.0 is ready.", "Install"]);
  });

  it.each([
    ["installs", (run: ReturnType<typeof deferred>) => run.resolve(null), HUB_INSTALLED, "Soon (disabled)"],
    ["fails", (run: ReturnType<typeof deferred>) => run.reject("offline"), "Hub update did not install: offline", "Update"],
  ])("the view shown again during a hub update follows it with its bar until it %s", async (_what, end, outcome, label) => {
    const run = deferred();
    answers({ installed: "1.1.0", update: hubUpdate(7) }).answer("updater|download_and_install", () => run.promise);
    const page = await draw();
    fireEvent.click(hubRow());
    act(() => events()({ event: "start", contentLength: 100 }));
    page.show(false);
    await flush();
    fake.answer("updater|check", hubUpdate(8));
    page.show(true);
    await flush();
    act(() => events()({ event: "progress", chunkLength: 40 }));
    expect(rows()[0]).toEqual(["JORV Hub", "Installed 0.2.7", HUB_DOWNLOADING, "Working… (disabled)"]);
    expect(bars()).toEqual([["Downloading Hub update", "40", "100"]]);
    expect(lede()).toBe("Update in progress.");
    end(run);
    await flush();
    expect(rows()[0]).toEqual(["JORV Hub", "Installed 0.2.7", outcome, label]);
  });

  it("a progress event after its install has answered is not drawn", async () => {
    const install = deferred<string>();
    answers({ installed: "1.0.0" }).answer("lumenframe_install", () => install.promise);
    await draw();
    fireEvent.click(appRow());
    fake.answer("lumenframe_installed_version", "1.1.0").answer("lumenframe_previous_version", "1.0.0");
    install.resolve("1.1.0");
    await flush();
    act(() => fake.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 100, total: 100 }));
    expect(bars()).toEqual([]);
  });
});

describe("answers that began before an action", () => {
  it.each([
    ["fails", (run: ReturnType<typeof deferred>) => run.reject("The update's signature is not valid."),
      "Hub update did not install: The update's signature is not valid.", "Update", "1 update ready to install.", [7]],
    ["completes without the hub ending", (run: ReturnType<typeof deferred>) => run.resolve(null), HUB_INSTALLED, "Soon (disabled)",
      "Everything is up to date.", [7, 8]],
  ])("a check of the view shown again, answering after the hub update %s, leaves its outcome", async (_what, end, outcome, label, ledeText, released) => {
    const run = deferred();
    answers({ installed: "1.1.0", update: hubUpdate(7) }).answer("updater|download_and_install", () => run.promise);
    const page = await draw();
    fireEvent.click(hubRow());
    page.show(false);
    await flush();
    const check = deferred();
    fake.answer("updater|check", () => check.promise);
    page.show(true);
    await flush();
    end(run);
    await flush();
    check.resolve(hubUpdate(8));
    await flush();
    expect(rows()[0]).toEqual(["JORV Hub", "Installed 0.2.7", outcome, label]);
    expect(lede()).toBe(ledeText);
    expect(closed()).toEqual(released);
  });

  it("a check begun before the hub update started leaves it its handle", async () => {
    answers({ installed: "1.1.0", update: hubUpdate(7) }).answer("updater|download_and_install", () => new Promise(() => undefined));
    await draw();
    const check = deferred();
    fake.answer("updater|check", () => check.promise);
    fireEvent.click(button("Check again"));
    fireEvent.click(hubRow());
    check.resolve(hubUpdate(8));
    await flush();
    expect(rows()[0]).toEqual(["JORV Hub", "Installed 0.2.7", HUB_DOWNLOADING, "Working… (disabled)"]);
    expect(closed()).toEqual([8]);
  });

  // The installed and previous versions as the native side has them after the action.
  const switchTo = (installed: string, previous: string) => {
    fake.answer("lumenframe_installed_version", installed).answer("lumenframe_previous_version", previous);
    return installed;
  };
  it.each([
    ["the first check, then Lumenframe's update", { installed: "1.0.0", previous: null }, false,
      () => {
        fake.answer("lumenframe_install", () => switchTo("1.1.0", "1.0.0"));
        fireEvent.click(appRow());
      },
      ["Installed 1.1.0", "Lumenframe 1.1.0 is ready. Your projects were preserved.", "Current (disabled)"], "Restore Lumenframe 1.0.0"],
    ["Check again, then the restore", { installed: "1.1.0", previous: "1.0.0" }, true,
      () => {
        fake.answer("lumenframe_rollback", () => switchTo("1.0.0", "1.1.0"));
        fireEvent.click(button("Restore Lumenframe 1.0.0"));
      },
      ["Installed 1.0.0", "Restored Lumenframe 1.0.0. Your projects were preserved.", "Update"], "Restore Lumenframe 1.1.0"],
  ])("%s: the check's answers do not write the old versions back", async (_what, before, again, press, row, restore) => {
    const check = deferred();
    answers(before);
    if (!again) fake.answer("updater|check", () => check.promise);
    await draw();
    if (again) {
      fake.answer("updater|check", () => check.promise);
      fireEvent.click(button("Check again"));
    }
    press();
    await flush();
    check.resolve(null);
    await flush();
    expect(rows()[1]).toEqual(["Lumenframe", ...row]);
    expect(actions()[0]).toBe(restore);
  });
});

describe("what the view knew stays through a failed read", () => {
  it("a failed read in the check keeps the installed version the session read", async () => {
    const check = deferred();
    answers({ installed: "1.1.0", previous: "1.0.0" });
    await draw();
    // The check's reads fail; the session's, beside it, reads the version.
    let reads = 0;
    fake
      .answer("updater|check", () => check.promise)
      .answer("lumenframe_installed_version", () => (reads++ === 0 ? reject("Install check stopped unexpectedly.") : "1.1.0"))
      .answer("lumenframe_previous_version", reject("Previous install check stopped unexpectedly."));
    fireEvent.click(button("Check again"));
    await flush();
    check.resolve(null);
    await flush();
    expect(rows()[1]).toEqual(["Lumenframe", "Installed 1.1.0", "Lumenframe is up to date.", "Current (disabled)"]);
    expect(actions().slice(0, 2)).toEqual(["Restore Lumenframe 1.0.0", "Check again"]);
  });

  it.each([
    ["an update", { lumenframe_install: "1.1.0", lumenframe_previous_version: "1.0.0", lumenframe_installed_version: "1.1.0" },
      () => fireEvent.click(appRow()), "Lumenframe 1.1.0 is ready. Your projects were preserved."],
    ["a failed update", { lumenframe_install: reject("Release file hash did not match.") },
      () => fireEvent.click(appRow()), "Lumenframe did not update: Release file hash did not match."],
    ["a restore", { lumenframe_rollback: "0.9.0", lumenframe_previous_version: "1.0.0", lumenframe_installed_version: "0.9.0" },
      () => fireEvent.click(button("Restore Lumenframe 0.9.0")), "Restored Lumenframe 0.9.0. Your projects were preserved."],
  ])("the outcome of %s outlasts a failed poll, until the view checks again", async (_what, after, press, message) => {
    answers({ installed: "1.0.0", previous: "0.9.0" });
    const page = await draw();
    for (const [name, answer] of Object.entries(after)) fake.answer(name, answer);
    press();
    await flush();
    expect(rows()[1]?.[2]).toBe(message);
    const good = fake.answers.get("lumenframe_installed_version");
    fake.answer("lumenframe_installed_version", reject("Install check stopped unexpectedly."));
    await act(() => page.session().refreshLocal());
    fake.answer("lumenframe_installed_version", good);
    await act(() => page.session().refreshLocal());
    await flush();
    expect(rows()[1]?.[2]).toBe(message);
    fireEvent.click(button("Check again"));
    await flush();
    expect(rows()[1]?.[2]).not.toBe(message);
  });
});

describe("in a plain browser", () => {
  it("shows the preview texts and calls nothing", async () => {
    fake.native = false;
    await draw();
    expect(lede()).toBe("Updates install in the Windows Hub. This is a browser preview.");
    expect(rows()).toEqual([
      ["JORV Hub", "Installed Windows app", "Updates are available in the Windows Hub.", "Soon (disabled)"],
      ["Lumenframe", "Not installed", "Desktop updates are available in the Windows Hub.", "Soon (disabled)"],
    ]);
    expect(actions()).toEqual(["Check again (disabled)"]);
    expect(document.querySelector(".app-management")).toBeNull();
    expect(fake.calls).toEqual([]);
  });
});

describe("one of Lumenframe's actions at a time across the page", () => {
  const stage = () => document.querySelector<HTMLButtonElement>(".stage__action")!;
  const drawBoth = async () => {
    const page = renderPage(
      (session) => <UpdatesView session={session} />,
      (session) => <ManagedAppActions session={session} />,
    );
    await flush();
    return page;
  };
  const panelButtons = () =>
    [...document.querySelectorAll(".stage__native .app-management button")].map((b) => (b as HTMLButtonElement).disabled);

  it("the stage's install shuts out the view's update and restore, the panels and the hub update", async () => {
    const install = deferred<string>();
    answers({ installed: "1.0.0", previous: "0.9.0", update: hubUpdate() })
      .answer("lumenframe_install", () => install.promise)
      .answer("updater|download_and_install", () => new Promise(() => undefined));
    await drawBoth();
    fireEvent.click(stage());
    expect(rows().map((r) => r[3])).toEqual(["Update (disabled)", "Update (disabled)"]);
    expect(actions()).toEqual([
      "Restore Lumenframe 0.9.0 (disabled)",
      "Check again",
      "Create desktop shortcut (disabled)",
      "Uninstall Lumenframe (disabled)",
    ]);
    fireEvent.click(appRow());
    fireEvent.click(hubRow());
    expect(fake.callsOf("lumenframe_install")).toHaveLength(1);
    expect(fake.callsOf("updater|download_and_install")).toHaveLength(0);
    install.resolve("1.1.0");
    await flush();
    expect(panelButtons()).toEqual([false, false]);
    expect(rows()[0]?.[3]).toBe("Update");
  });

  it("an update started here still holds after leaving and re-entering the view; its end clears both bars", async () => {
    const install = deferred<string>();
    answers({ installed: "1.0.0", update: hubUpdate(7) }).answer("lumenframe_install", () => install.promise);
    const page = await drawBoth();
    fireEvent.click(appRow());
    act(() => fake.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 60, total: 60 }));
    page.show(false);
    await flush();
    page.show(true);
    await flush();
    expect(lede()).toBe("Update in progress.");
    expect(rows().map((r) => r[3])).toEqual(["Working… (disabled)", "Working… (disabled)"]);
    expect(actions()[0]).toBe("Check again (disabled)");
    expect(stage().disabled).toBe(true);
    fireEvent.click(appRow());
    fireEvent.click(stage());
    expect(fake.callsOf("lumenframe_install")).toHaveLength(1);
    expect(bars()).toEqual([["Downloading AI_MODELS.zip", "60", "60"]]);
    // The view shown again follows the download too, though its earlier showing started it.
    act(() => fake.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 60, total: 60 }));
    expect(bars()).toEqual([
      ["Downloading AI_MODELS.zip", "60", "60"],
      ["Downloading AI_MODELS.zip", "60", "60"],
    ]);

    fake.answer("lumenframe_installed_version", "1.1.0").answer("lumenframe_previous_version", "1.0.0");
    install.resolve("1.1.0");
    await flush();
    expect(bars()).toEqual([]);
    expect(page.session().progress).toBeNull();
    expect(rows().map((r) => r[3])).toEqual(["Update", "Current (disabled)"]);
    expect(stage()).toHaveProperty("disabled", false);
    expect(stage().textContent).toBe("Launch Lumenframe");
  });

  it("during a hub update only Launch and the desktop shortcut stay free, and act", async () => {
    const run = deferred();
    answers({ installed: "1.1.0", update: hubUpdate() })
      .answer("updater|download_and_install", () => run.promise)
      .answer("lumenframe_launch", null)
      .answer("lumenframe_create_desktop_shortcut", "/home/ada/Desktop/Lumenframe.lnk");
    await drawBoth();
    fireEvent.click(hubRow());
    expect(rows()[0]?.[3]).toBe("Working… (disabled)");
    expect([stage().textContent, stage().disabled, ...panelButtons()]).toEqual(["Launch Lumenframe", false, false, true]);
    fireEvent.click(stage());
    await flush();
    fireEvent.click(screen.getAllByRole("button", { name: "Create desktop shortcut" })[0]!);
    await flush();
    expect([fake.callsOf("lumenframe_launch").length, fake.callsOf("lumenframe_create_desktop_shortcut").length]).toEqual([1, 1]);
    expect(rows()[0]?.[3]).toBe("Working… (disabled)");
    run.reject("offline");
    await flush();
    expect(rows()[0]?.[3]).toBe("Update");
    expect(panelButtons()).toEqual([false, false]);
  });

  // The installer ends the hub when it is done: whatever changes Lumenframe's files then would
  // be cut off, so only Launch and the shortcut stay, also on the view shown again.
  it.each<[string, string | null, string, string]>([
    ["an update", "1.0.0", "Update Lumenframe", "Update (disabled)"],
    ["an install", null, "Install Lumenframe", "Install (disabled)"],
    ["nothing new", "1.1.0", "Launch Lumenframe", "Current (disabled)"],
  ])("once the hub's installer has started, with %s offered only Launch and the shortcut stay", async (_what, installed, label, appButton) => {
    answers({ installed, previous: installed === null ? null : "0.9.0", update: hubUpdate() })
      .answer("updater|download_and_install", null)
      .answer("lumenframe_install", "1.1.0")
      .answer("lumenframe_rollback", "0.9.0")
      .answer("lumenframe_remove", { removedApp: true, removedModels: false, warning: null })
      .answer("lumenframe_launch", null)
      .answer("lumenframe_create_desktop_shortcut", "/home/ada/Desktop/Lumenframe.lnk");
    const page = await drawBoth();
    const lumenframeLede = lede();
    fireEvent.click(hubRow());
    await flush();
    expect(rows()[0]?.[2]).toBe(HUB_INSTALLED);
    expect(lede()).toBe(lumenframeLede === "2 updates ready to install." ? "1 update ready to install." : "Everything is up to date.");
    page.show(false);
    await flush();
    fake.answer("updater|check", null);
    page.show(true);
    await flush();
    const launch = label === "Launch Lumenframe";
    expect([stage().textContent, stage().disabled]).toEqual([label, !launch]);
    expect(rows()[1]?.[3]).toBe(appButton);
    const restore = installed === null ? [] : ["Restore Lumenframe 0.9.0 (disabled)"];
    const panel = installed === null ? [] : ["Create desktop shortcut", "Uninstall Lumenframe (disabled)"];
    expect(actions()).toEqual([...restore, "Check again", ...panel]);
    expect(panelButtons()).toEqual(installed === null ? [] : [false, true]);

    fireEvent.click(stage());
    fireEvent.click(appRow());
    await flush();
    await act(() => page.session().runLumenframe());
    if (installed !== null) {
      fireEvent.click(button("Restore Lumenframe 0.9.0"));
      fireEvent.click(screen.getAllByRole("button", { name: "Uninstall Lumenframe" })[0]!);
      fireEvent.click(screen.getAllByRole("button", { name: "Create desktop shortcut" })[0]!);
    }
    await flush();
    expect(screen.queryByRole("button", { name: "Uninstall app" })).toBeNull();
    expect(
      ["lumenframe_install", "lumenframe_rollback", "lumenframe_remove", "lumenframe_launch", "lumenframe_create_desktop_shortcut"].map(
        (n) => fake.callsOf(n).length,
      ),
    ).toEqual([0, 0, 0, launch ? 2 : 0, installed === null ? 0 : 1]);
  });

  it("a hub update and the stage's install or uninstall wait for each other", async () => {
    const run = deferred();
    const install = deferred<string>();
    answers({ installed: "1.0.0", update: hubUpdate() })
      .answer("updater|download_and_install", () => run.promise)
      .answer("lumenframe_install", () => install.promise)
      .answer("lumenframe_remove", { removedApp: true, removedModels: false, warning: null });
    await drawBoth();
    // The confirmation opened before the hub update started cannot remove meanwhile.
    fireEvent.click(document.querySelectorAll<HTMLButtonElement>(".stage__native .app-management button")[1]!);
    fireEvent.click(hubRow());
    expect([stage().textContent, stage().disabled]).toEqual(["Update Lumenframe", true]);
    fireEvent.click(stage());
    fireEvent.click(screen.getByRole("button", { name: "Uninstall app" }));
    await flush();
    expect([fake.callsOf("lumenframe_install").length, fake.callsOf("lumenframe_remove").length]).toEqual([0, 0]);
    run.reject("offline");
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Keep app" }));
    fireEvent.click(stage());
    expect(rows()[0]).toEqual(["JORV Hub", "Installed 0.2.7", "Hub update did not install: offline", "Update (disabled)"]);
    fireEvent.click(hubRow());
    expect(fake.callsOf("updater|download_and_install")).toHaveLength(1);
    install.resolve("1.1.0");
    await flush();
    expect(rows()[0]?.[3]).toBe("Update");
  });

  it("an uninstall from the stage's panel shuts out the view's actions until it ends, however it ends", async () => {
    const removal = deferred();
    answers({ installed: "1.0.0", previous: "0.9.0" }).answer("lumenframe_remove", () => removal.promise);
    await drawBoth();
    const stagePanel = document.querySelector(".stage__native .app-management")!;
    fireEvent.click(stagePanel.querySelectorAll("button")[1]!);
    fireEvent.click(screen.getByRole("button", { name: "Uninstall app" }));
    expect(rows()[1]?.[3]).toBe("Update (disabled)");
    expect(actions()[0]).toBe("Restore Lumenframe 0.9.0 (disabled)");
    removal.resolve(reject("Some app files could not be deleted. Close Lumenframe and retry uninstall."));
    await flush();
    expect(rows()[1]?.[3]).toBe("Update");
    expect(actions()[0]).toBe("Restore Lumenframe 0.9.0");
  });
});
