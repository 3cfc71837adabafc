import { describe, expect, it } from "vitest";
import type { SessionValues } from "../session/sessionValues";
import { account, catalog, release } from "../testing/fixtures";
import {
  APP_CHECKING,
  APP_NO_ACCOUNT,
  HUB_CHECK_FAILED,
  HUB_DOWNLOADING,
  HUB_INSTALLING,
  HUB_UP_TO_DATE,
  appButton,
  appUpdateAvailable,
  hubButton,
  hubReady,
  lumenframeStatus,
  updatesLede,
} from "./updatesText";

describe("the lede", () => {
  const base = { busy: false, checking: false, native: true, count: 0, error: "", hubStatus: HUB_UP_TO_DATE };
  it.each<[string, Partial<typeof base>, string]>([
    ["busy, before all else", { busy: true, checking: true, native: false, count: 2 }, "Update in progress."],
    ["checking", { checking: true, native: false, count: 1 }, "Checking for updates."],
    ["a plain browser", { native: false, count: 1 }, "Updates install in the Windows Hub. This is a browser preview."],
    ["one update, even with a failure", { count: 1, error: "Catalog check stopped unexpectedly." }, "1 update ready to install."],
    ["two updates", { count: 2 }, "2 updates ready to install."],
    ["the session failed", { error: "Catalog check stopped unexpectedly." }, "Some updates could not be checked."],
    ["the hub check failed", { hubStatus: HUB_CHECK_FAILED }, "Some updates could not be checked."],
    ["a failed hub install does not count as a failed check", { hubStatus: "Hub update did not install: x" }, "Everything is up to date."],
    ["nothing else", {}, "Everything is up to date."],
  ])("%s: %s", (_what, patch, lede) => {
    expect(updatesLede({ ...base, ...patch })).toBe(lede);
  });
});

describe("the row buttons", () => {
  it.each<[string, Parameters<typeof hubButton>[0], string, boolean]>([
    ["held, updating", { held: true, updating: true, busy: true, hubStatus: HUB_DOWNLOADING }, "Working…", false],
    ["held, while Lumenframe updates or is restored", { held: true, updating: false, busy: true, hubStatus: hubReady("0.2.8") }, "Working…", false],
    ["held", { held: true, updating: false, busy: false, hubStatus: hubReady("0.2.8") }, "Update", true],
    ["up to date", { held: false, updating: false, busy: false, hubStatus: HUB_UP_TO_DATE }, "Current", false],
    ["up to date, while Lumenframe updates", { held: false, updating: false, busy: true, hubStatus: HUB_UP_TO_DATE }, "Current", false],
    ["updating, in a showing that holds no handle", { held: false, updating: true, busy: true, hubStatus: HUB_INSTALLING }, "Working…", false],
    ["the check failed", { held: false, updating: false, busy: false, hubStatus: HUB_CHECK_FAILED }, "Soon", false],
  ])("hub, %s: %s", (_what, v, label, enabled) => {
    expect(hubButton(v)).toEqual({ label, enabled });
  });

  const session = { catalog, release };
  it.each<[string, Pick<SessionValues, "catalog" | "release">, string | null, boolean, string, boolean]>([
    ["an update, busy", session, "1.0.0", true, "Working…", false],
    ["an update over an installed version", session, "1.0.0", false, "Update", true],
    ["nothing installed", session, null, false, "Install", true],
    ["installed at the release's version", session, "1.1.0", false, "Current", false],
    ["installed at the release's version, busy", session, "1.1.0", true, "Current", false],
    ["no release", { catalog, release: null }, "1.0.0", false, "Soon", false],
    ["no summary", { catalog: null, release }, "1.0.0", false, "Soon", false],
  ])("Lumenframe, %s", (_what, s, installed, busy, label, enabled) => {
    expect(appButton(s, { installed, busy })).toEqual({ label, enabled });
    expect(appUpdateAvailable(s, installed)).toBe(label === "Working…" || enabled);
  });
});

describe("the Lumenframe status line", () => {
  const base: Parameters<typeof lumenframeStatus>[0] = {
    native: true,
    connection: { linked: true, account },
    catalog,
    release,
    checking: false,
    error: "",
  };
  it.each<[string, Partial<SessionValues>, string, string | null, string]>([
    ["the view's own message first", { native: false, checking: true }, "Restored Lumenframe 1.0.0. Your projects were preserved.", null,
      "Restored Lumenframe 1.0.0. Your projects were preserved."],
    ["a plain browser", { native: false, checking: true }, "", null, "Desktop updates are available in the Windows Hub."],
    ["the session checks", { checking: true, connection: null }, "", null, APP_CHECKING],
    ["not linked", { connection: { linked: false, account: null } }, "", null, "Connect your Corvilane account in Library to check Lumenframe."],
    ["no summary", { catalog: null, release: null }, "", null, APP_NO_ACCOUNT],
    ["no release", { release: null }, "", "1.0.0", "Could not check the Lumenframe release. Use Check again."],
    ["installed at the release's version", {}, "", "1.1.0", "Lumenframe is up to date."],
    ["another version installed", {}, "", "1.0.0", "Lumenframe 1.1.0 is ready."],
    ["nothing installed", {}, "", null, "Lumenframe 1.1.0 is ready."],
  ])("%s", (_what, patch, appMessage, installed, text) => {
    expect(lumenframeStatus({ ...base, ...patch }, { appMessage, installed })).toBe(text);
  });
});
