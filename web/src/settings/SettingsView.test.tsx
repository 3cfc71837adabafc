import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell", async () => (await import("../testing/fakeShell")).shellModule());

import { fake, reject } from "../testing/fakeShell";
import { SettingsView } from "./SettingsView";

const settle = () => act(async () => {});
const versionRow = () => screen.getByText("Version").nextElementSibling?.textContent;

beforeEach(() => {
  fake.reset();
  fake.answer("mcp_configuration", { allowed_roots: [], args: ["lumenframe"], command: "/hub/jorv-mcp" });
});
afterEach(cleanup);

describe("the version row", () => {
  it.each([
    { where: "a plain browser", native: false, answer: "0.2.7", shows: "Local preview" },
    { where: "the shell", native: true, answer: "0.2.7", shows: "0.2.7" },
    { where: "the shell, the request failing", native: true, answer: reject("no version"), shows: "Unknown" },
    { where: "the shell, answered with no text", native: true, answer: 27, shows: "Unknown" },
  ])("in $where: $shows", async ({ native, answer, shows }) => {
    fake.native = native;
    fake.answer("app|version", answer);
    render(<SettingsView reducedMotion={false} onReducedMotion={() => {}} />);
    await settle();
    expect(versionRow()).toBe(shows);
    expect(fake.callsOf("app|version")).toHaveLength(native ? 1 : 0);
  });

  it("is asked again on every visit", async () => {
    fake.answer("app|version", "0.2.7");
    const first = render(<SettingsView reducedMotion={false} onReducedMotion={() => {}} />);
    await settle();
    first.unmount();
    render(<SettingsView reducedMotion={false} onReducedMotion={() => {}} />);
    await settle();
    expect(fake.callsOf("app|version")).toHaveLength(2);
  });
});

describe("the Reduce motion switch", () => {
  it.each([false, true])("shows the setting (%s) and asks for the opposite on a click", async (on) => {
    fake.answer("app|version", "0.2.7");
    const changes: boolean[] = [];
    render(<SettingsView reducedMotion={on} onReducedMotion={(value) => changes.push(value)} />);
    await settle();
    const control = screen.getByRole("switch", { name: "Reduce motion" });
    expect(control).toHaveAttribute("aria-checked", String(on));
    const state = on ? "checked" : "unchecked";
    expect([control.dataset.state, (control.firstElementChild as HTMLElement).dataset.state]).toEqual([state, state]);
    await act(async () => control.click());
    expect(changes).toEqual([!on]);
    // Controlled: it keeps showing what it is given.
    expect(control).toHaveAttribute("aria-checked", String(on));
  });

  it("sits among the three sections in order", async () => {
    fake.answer("app|version", "0.2.7");
    render(<SettingsView reducedMotion={false} onReducedMotion={() => {}} />);
    await settle();
    expect([...document.querySelectorAll(".settings-panel > *")].map((el) => el.id || el.tagName)).toEqual([
      "H1",
      "settings-appearance",
      "settings-agents",
      "settings-about",
    ]);
    expect(screen.getByText("Stop the product animations and show every change instantly.")).toBeInTheDocument();
  });
});
