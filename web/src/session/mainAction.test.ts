import { describe, expect, it } from "vitest";
import { CHECK_ACCOUNT_LABEL, mainAction, type MainActionFacts } from "./mainAction";
import { account, catalog, release } from "../testing/fixtures";

describe("Lumenframe's main action", () => {
  const base: MainActionFacts = { busy: false, native: true, connection: { linked: true, account }, catalog, release, installed: null };
  it.each<[string, Partial<MainActionFacts>, string, string]>([
    ["busy, whatever else", { busy: true, native: false, connection: null }, "Working…", "none"],
    ["a plain browser", { native: false }, "Open Windows Hub", "none"],
    ["not linked", { connection: { linked: false, account: null } }, "Connect account", "begin"],
    ["before the first refresh", { connection: null, catalog: null, release: null }, "Connect account", "begin"],
    ["installed at the release's version", { installed: "1.1.0" }, "Launch Lumenframe", "launch"],
    ["installed, the release read failed", { installed: "1.0.0", release: null }, "Launch Lumenframe", "launch"],
    ["installed, no summary and no release", { installed: "1.0.0", catalog: null, release: null }, "Launch Lumenframe", "launch"],
    ["installed, another release", { installed: "1.0.0" }, "Update Lumenframe", "install"],
    ["nothing installed, a release", {}, "Install Lumenframe", "install"],
    ["the summary but no release", { release: null }, "Check release", "refresh"],
    ["no summary", { catalog: null, release: null }, CHECK_ACCOUNT_LABEL, "refresh"],
  ])("%s: %s, %s", (_what, patch, label, effect) => {
    expect(mainAction({ ...base, ...patch })).toEqual({ label, effect });
  });
});
