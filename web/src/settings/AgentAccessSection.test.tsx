import { act, cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell", async () => (await import("../testing/fakeShell")).shellModule());

import { deferred, fake, reject } from "../testing/fakeShell";
import { AgentAccessSection } from "./AgentAccessSection";

const COMMAND = "C:\\Program Files\\JORV Hub\\jorv-mcp.exe";
const config = (allowed_roots: string[]) => ({ allowed_roots, args: ["lumenframe"], command: COMMAND });
const TOO_MANY = "Choose 1\u20138 MCP folders.";

const settle = () => act(async () => {});
const status = () => screen.getByRole("status").textContent;
const rows = () => screen.queryAllByText("Allowed folder").map((label) => label.nextElementSibling?.textContent);
const choose = () => screen.getByRole("button", { name: /^(Choose folders|Opening…)$/ });
const setup = () => document.querySelector("pre")?.textContent;

async function shown(first = config([])) {
  fake.answer("mcp_configuration", first);
  render(<AgentAccessSection />);
  await settle();
}

// The saved list is what the hub answers: the canonical form of what was sent.
const canonical = (roots: unknown) => (roots as string[]).map((r) => `/canonical${r}`);
function hubSaves() {
  fake.answer("mcp_set_roots", (args: Record<string, unknown>) => {
    const list = args.roots as string[];
    if (list.length < 1 || list.length > 8) return reject(TOO_MANY);
    fake.answer("mcp_configuration", config([...new Set(canonical(list))]));
    return [...new Set(canonical(list))];
  });
}

beforeEach(() => fake.reset());
afterEach(cleanup);

describe("when the section is shown", () => {
  it("in a plain browser: the preview text, no command, no client picker", async () => {
    fake.native = false;
    render(<AgentAccessSection />);
    await settle();
    expect(status()).toBe("MCP setup is available in the desktop Hub.");
    expect(choose()).toBeDisabled();
    expect(screen.queryByRole("group", { name: "MCP client" })).toBeNull();
    expect(fake.calls).toEqual([]);
  });

  it("inside the shell: checking until the first answer, then the setup of a first start", async () => {
    const answer = deferred();
    fake.answer("mcp_configuration", () => answer.promise);
    render(<AgentAccessSection />);
    expect(status()).toBe("Checking MCP setup…");
    answer.resolve(config([]));
    await settle();
    expect(status()).toBe("Choose folders before connecting an agent.");
    expect(rows()).toEqual([]);
    expect(setup()).toBe(`[mcp_servers.jorv_lumenframe]\ncommand = ${JSON.stringify(COMMAND)}\nargs = ["lumenframe"]`);
    expect(screen.getByRole("button", { name: "Copy Codex setup" })).toBeDisabled();
    expect(choose()).toBeEnabled();
  });

  it.each([
    ["a rejection", reject("Hub executable path is unavailable."), "Hub executable path is unavailable."],
    ["an answer of the wrong shape", { command: COMMAND }, "The hub sent an answer the page could not read."],
  ])("after %s: its text, and neither folders nor clients", async (_what, answer, text) => {
    await shown(answer as never);
    expect(status()).toBe(text);
    expect(screen.queryByRole("group", { name: "MCP client" })).toBeNull();
    expect(document.querySelector("pre")).toBeNull();
  });

  it("lists the allowed folders in the given order, each with its whole path as tooltip", async () => {
    await shown(config(["/b/second", "/a/first"]));
    expect(rows()).toEqual(["/b/second", "/a/first"]);
    expect(screen.getByText("/a/first")).toHaveAttribute("title", "/a/first");
    expect(screen.getByRole("button", { name: "Copy Codex setup" })).toBeEnabled();
  });
});

describe("choosing folders", () => {
  it("opens the folder dialog for several folders, reads Opening… meanwhile, then saves and reloads", async () => {
    await shown(config(["/old"]));
    hubSaves();
    const dialog = deferred();
    fake.answer("dialog|open", () => dialog.promise);
    await act(async () => choose().click());
    expect(choose()).toHaveTextContent("Opening…");
    expect(choose()).toBeDisabled();
    dialog.resolve(["/x", "/y", "/z"]);
    await settle();
    expect(fake.callsOf("dialog|open")[0]?.args).toEqual({ directory: true, multiple: true, title: "Choose folders Lumenframe agents may access" });
    expect(fake.names()).toEqual(["mcp_configuration", "dialog|open", "mcp_set_roots", "mcp_configuration"]);
    expect(fake.callsOf("mcp_set_roots")[0]?.args).toEqual({ roots: ["/x", "/y", "/z"] });
    // The new choice replaces the old one as a whole.
    expect(rows()).toEqual(["/canonical/x", "/canonical/y", "/canonical/z"]);
    expect(status()).toBe("3 folders available to the local MCP.");
    expect(choose()).toHaveTextContent("Choose folders");
    expect(choose()).toBeEnabled();
  });

  it("a save wins over the first read when that answers after it", async () => {
    const first = deferred();
    fake.answer("mcp_configuration", () => first.promise);
    render(<AgentAccessSection />);
    hubSaves();
    fake.answer("dialog|open", ["/new"]);
    await act(async () => choose().click());
    await settle();
    expect(rows()).toEqual(["/canonical/new"]);
    first.resolve(config(["/old"]));
    await settle();
    expect(rows()).toEqual(["/canonical/new"]);
    expect(status()).toBe("1 folder available to the local MCP.");
  });

  it.each([
    { what: "one folder", answer: ["/x"], sent: ["/x"], message: "1 folder available to the local MCP." },
    { what: "one path alone", answer: "/x", sent: ["/x"], message: "1 folder available to the local MCP." },
    { what: "one folder twice", answer: ["/x", "/x"], sent: ["/x", "/x"], message: "1 folder available to the local MCP." },
    { what: "an empty list", answer: [], sent: [], message: TOO_MANY },
    { what: "nine folders", answer: [..."123456789"].map((n) => `/f${n}`), sent: [..."123456789"].map((n) => `/f${n}`), message: TOO_MANY },
  ])("the dialog answers $what", async ({ answer, sent, message }) => {
    await shown(config(["/old"]));
    hubSaves();
    fake.answer("dialog|open", answer);
    await act(async () => choose().click());
    await settle();
    expect(fake.callsOf("mcp_set_roots").map((c) => c.args.roots)).toEqual([sent]);
    expect(status()).toBe(message);
    expect(rows()).toEqual(message === TOO_MANY ? ["/old"] : ["/canonical/x"]);
    expect(choose()).toBeEnabled();
  });

  it.each([
    { what: "the user cancels", answers: { "dialog|open": null }, message: "Choose folders before connecting an agent." },
    { what: "the dialog fails", answers: { "dialog|open": reject("the folder choice could not be read") }, message: "the folder choice could not be read" },
    { what: "the dialog answers a number", answers: { "dialog|open": 7 }, message: "The hub sent an answer the page could not read." },
    {
      what: "a folder was deleted meanwhile",
      answers: { "dialog|open": ["/gone"], mcp_set_roots: reject("That MCP folder does not exist.") },
      message: "That MCP folder does not exist.",
    },
    {
      what: "the save answers something else than a list",
      answers: { "dialog|open": ["/x"], mcp_set_roots: { saved: 1 } },
      message: "The hub sent an answer the page could not read.",
    },
    {
      what: "the reload after the save fails",
      answers: { "dialog|open": ["/x"], mcp_set_roots: ["/x"] },
      reload: reject("Hub executable path is invalid."),
      message: "Hub executable path is invalid.",
    },
  ])("when $what, the message says so and the folders shown stay", async ({ answers, reload, message }) => {
    await shown(config(["/old"]));
    for (const [name, answer] of Object.entries(answers)) fake.answer(name, answer);
    if (reload) fake.answer("mcp_set_roots", () => (fake.answer("mcp_configuration", reload), ["/x"]));
    await act(async () => choose().click());
    await settle();
    expect(status()).toBe(message);
    expect(rows()).toEqual(["/old"]);
    expect(choose()).toBeEnabled();
  });
});

describe("the client picker and copying", () => {
  const writes: string[] = [];
  let refuse = false;
  beforeEach(() => {
    writes.length = 0;
    refuse = false;
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => (refuse ? Promise.reject(new DOMException("denied", "NotAllowedError")) : writes.push(text)) },
    });
  });
  afterEach(() => Reflect.deleteProperty(navigator, "clipboard"));

  it("switching the client changes the text and the button at once and keeps the message", async () => {
    await shown(config(["/w"]));
    const picker = screen.getByRole("group", { name: "MCP client" });
    const pressed = () => within(picker).getAllByRole("button").map((b) => `${b.textContent}:${b.getAttribute("aria-pressed")}`);
    expect(pressed()).toEqual(["Codex:true", "Claude Code:false", "OpenCode:false"]);
    await act(async () => within(picker).getByRole("button", { name: "Claude Code" }).click());
    expect(pressed()).toEqual(["Codex:false", "Claude Code:true", "OpenCode:false"]);
    expect(setup()).toBe(`claude mcp add --transport stdio --scope user jorv-lumenframe -- "${COMMAND}" lumenframe`);
    expect(screen.getByRole("button", { name: "Copy Claude Code setup" })).toBeEnabled();
    expect(status()).toBe("Choose folders before connecting an agent.");
    await act(async () => within(picker).getByRole("button", { name: "OpenCode" }).click());
    expect(JSON.parse(setup() ?? "")).toEqual({ mcp: { servers: { "jorv-lumenframe": { type: "local", command: [COMMAND, "lumenframe"] } } } });
  });

  it("copies the chosen client's text, and says so; a refused clipboard has its own sentence", async () => {
    await shown(config(["/w"]));
    await act(async () => screen.getByRole("button", { name: "OpenCode" }).click());
    await act(async () => screen.getByRole("button", { name: "Copy OpenCode setup" }).click());
    expect(writes).toEqual([setup()]);
    expect(status()).toBe("OpenCode setup copied. Paste it into that client's configuration.");

    refuse = true;
    await act(async () => screen.getByRole("button", { name: "Copy OpenCode setup" }).click());
    expect(status()).toBe("Copy was blocked. Select the setup text below instead.");
    expect(setup()).toContain("jorv-lumenframe");
  });

  it("a page without a clipboard counts as refused", async () => {
    Reflect.deleteProperty(navigator, "clipboard");
    await shown(config(["/w"]));
    await act(async () => screen.getByRole("button", { name: "Copy Codex setup" }).click());
    expect(status()).toBe("Copy was blocked. Select the setup text below instead.");
  });
});
