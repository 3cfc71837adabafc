import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell", async () => (await import("../testing/fakeShell")).shellModule());

import { UNREADABLE_ANSWER } from "../shell";
import { deferred, fake, reject } from "../testing/fakeShell";
import { account, catalog, release } from "../testing/fixtures";
import { renderPage } from "../testing/pageHarness";
import { SHORTCUT_DONE, UNINSTALL_DONE } from "./AppManagementPanel";
import { CHECK_ACCOUNT_LABEL } from "../session/mainAction";
import { ManagedAppActions } from "./ManagedAppActions";

const linked = (installed: string | null) =>
  fake
    .answer("native_connection_state", { linked: true, account })
    .answer("native_catalog", catalog)
    .answer("lumenframe_available_release", release)
    .answer("lumenframe_installed_version", installed);

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const main = () => document.querySelector<HTMLButtonElement>(".stage__action")!;
const button = (name: string) => screen.getByRole("button", { name });
const buttons = () => screen.queryAllByRole("button").map((b) => `${b.textContent}${(b as HTMLButtonElement).disabled ? " (disabled)" : ""}`);
const status = () => screen.queryAllByRole("status").map((s) => s.textContent);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"] });
  fake.reset();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("ManagedAppActions", () => {
  const draw = () => renderPage((session) => <ManagedAppActions session={session} />);

  it("is disabled during the first refresh, then installs with the download's progress and launches", async () => {
    const install = deferred<string>();
    linked(null).answer("lumenframe_install", () => install.promise).answer("lumenframe_launch", null);
    draw();
    expect([main().textContent, main().disabled]).toEqual(["Connect account", true]);
    await flush();
    expect(buttons()).toEqual(["Install Lumenframe"]);

    fireEvent.click(main());
    expect(buttons()).toEqual(["Working… (disabled)"]);
    act(() => fake.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 30, total: 120 }));
    const bar = screen.getByRole("progressbar", { name: "Downloading AI_MODELS.zip" });
    expect([bar.getAttribute("value"), bar.getAttribute("max"), bar.className]).toEqual(["30", "120", "stage__download"]);

    install.resolve("1.1.0");
    await flush();
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(buttons()).toEqual(["Launch Lumenframe", "Create desktop shortcut", "Uninstall Lumenframe"]);
    fireEvent.click(main());
    await flush();
    expect(fake.callsOf("lumenframe_launch")).toHaveLength(1);
  });

  it("shows a failed install in the error line and gives the button back", async () => {
    linked(null).answer("lumenframe_install", reject("The release signature is not valid."));
    draw();
    await flush();
    fireEvent.click(main());
    await flush();
    expect(status()).toEqual(["The release signature is not valid."]);
    expect(screen.getByText("The release signature is not valid.").className).toBe("stage__native-error");
    expect(buttons()).toEqual(["Install Lumenframe"]);
  });

  it("runs a forced refresh when the summary could not be read", async () => {
    linked(null).answer("native_catalog", reject("Catalog check stopped unexpectedly."));
    draw();
    await flush();
    expect(buttons()).toEqual([CHECK_ACCOUNT_LABEL]);
    fake.answer("native_catalog", catalog);
    fireEvent.click(main());
    await flush();
    expect(fake.callsOf("native_catalog")).toHaveLength(2);
    expect(buttons()).toEqual(["Install Lumenframe"]);
  });

  it("in a plain browser reads Open Windows Hub, does nothing, and has no panel", async () => {
    fake.native = false;
    draw();
    await flush();
    fireEvent.click(main());
    await flush();
    expect(buttons()).toEqual(["Open Windows Hub"]);
    expect(fake.calls).toEqual([]);
  });
});

describe("AppManagementPanel", () => {
  const draw = async (installed: string | null = "1.1.0") => {
    linked(installed);
    renderPage((session) => <ManagedAppActions session={session} />);
    await flush();
  };
  const panel = () => buttons().filter((b) => !b.startsWith("Launch") && !b.startsWith("Install"));
  const box = () => screen.getByRole("checkbox", { name: "Also delete the AI model cache (about 1.6 GB)" }) as HTMLInputElement;
  const removed = { removedApp: true, removedModels: false, warning: null };

  it("has no buttons while nothing is installed", async () => {
    await draw(null);
    expect(panel()).toEqual([]);
  });

  it.each<[string, string, unknown, string, string[]]>([
    ["the shortcut is made", "shortcut", "/home/ada/Desktop/Lumenframe.lnk", SHORTCUT_DONE, ["Create desktop shortcut", "Uninstall Lumenframe"]],
    [
      "the shortcut fails",
      "shortcut",
      reject("A Lumenframe shortcut already exists. Rename it before creating a managed shortcut."),
      "A Lumenframe shortcut already exists. Rename it before creating a managed shortcut.",
      ["Create desktop shortcut", "Uninstall Lumenframe"],
    ],
    ["the app is removed", "uninstall", removed, UNINSTALL_DONE, []],
    [
      "the removal warns: the warning alone",
      "uninstall",
      { ...removed, warning: "The managed desktop shortcut could not be removed." },
      "The managed desktop shortcut could not be removed.",
      [],
    ],
    [
      "the removal fails: the confirmation stays",
      "uninstall",
      reject("Close Lumenframe and its MCP companion before uninstalling. Your projects were not touched."),
      "Close Lumenframe and its MCP companion before uninstalling. Your projects were not touched.",
      ["Create desktop shortcut", "Uninstall Lumenframe", "Keep app", "Uninstall app"],
    ],
    [
      "the removal answers something else",
      "uninstall",
      { removedApp: "yes" },
      UNREADABLE_ANSWER,
      ["Create desktop shortcut", "Uninstall Lumenframe", "Keep app", "Uninstall app"],
    ],
  ])("%s", async (_what, step, answer, message, after) => {
    const pending = deferred();
    const command = step === "shortcut" ? "lumenframe_create_desktop_shortcut" : "lumenframe_remove";
    fake.answer(command, () => pending.promise);
    await draw();
    if (step === "shortcut") {
      fireEvent.click(button("Create desktop shortcut"));
      expect(panel()).toEqual(["Create desktop shortcut (disabled)", "Uninstall Lumenframe (disabled)"]);
    } else {
      fireEvent.click(button("Uninstall Lumenframe"));
      expect(screen.getByRole("group", { name: "Confirm Lumenframe uninstall" })).toHaveTextContent(
        "Delete the installed app files? Your projects and fonts will remain.",
      );
      fireEvent.click(button("Uninstall app"));
      expect(panel()).toEqual(["Create desktop shortcut (disabled)", "Uninstall Lumenframe (disabled)", "Keep app (disabled)", "Uninstalling… (disabled)"]);
      expect(box().disabled).toBe(true);
    }
    const readsBefore = fake.callsOf("lumenframe_installed_version").length;
    // After a successful removal nothing is left installed.
    if (step === "uninstall" && after.length === 0) fake.answer("lumenframe_installed_version", null);
    pending.resolve(answer);
    await flush();
    expect(status()).toEqual([message]);
    expect(screen.getByText(message).className).toBe("app-management__message");
    expect(panel()).toEqual(after);
    if (step === "uninstall") {
      expect(fake.callsOf("lumenframe_remove")[0]?.args).toEqual({ deleteModels: false });
      expect(fake.callsOf("lumenframe_installed_version").length).toBe(readsBefore + 1);
    }
  });

  it("keeps the model-cache box through Keep app, and sends it", async () => {
    fake.answer("lumenframe_remove", { ...removed, removedModels: true });
    await draw();
    fireEvent.click(button("Uninstall Lumenframe"));
    fireEvent.click(box());
    fireEvent.click(button("Keep app"));
    expect(screen.queryByRole("group")).toBeNull();
    expect(fake.callsOf("lumenframe_remove")).toHaveLength(0);
    fireEvent.click(button("Uninstall Lumenframe"));
    expect(box().checked).toBe(true);
    fireEvent.click(button("Uninstall app"));
    await flush();
    expect(fake.callsOf("lumenframe_remove").map((c) => c.args)).toEqual([{ deleteModels: true }]);
  });

  it("opening the confirmation clears the last message", async () => {
    fake.answer("lumenframe_create_desktop_shortcut", "/home/ada/Desktop/Lumenframe.lnk");
    await draw();
    fireEvent.click(button("Create desktop shortcut"));
    await flush();
    expect(status()).toEqual([SHORTCUT_DONE]);
    fireEvent.click(button("Uninstall Lumenframe"));
    expect(status()).toEqual([]);
  });
});
