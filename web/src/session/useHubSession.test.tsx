import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

vi.mock("../shell", async () => (await import("../testing/fakeShell")).shellModule());

import { fake } from "../testing/fakeShell";
import { useHubSession } from "./useHubSession";

describe("useHubSession", () => {
  it("hands out exactly the session's keys, with refresh and refreshLocal kept for its life", async () => {
    fake.reset();
    fake.answer("native_connection_state", { linked: false, account: null });
    fake.answer("native_pending_pairing", null);
    fake.answer("lumenframe_installed_version", "1.0.0");
    const { result, unmount } = renderHook(() => useHubSession());
    expect(Object.keys(result.current).sort()).toEqual(
      ["begin", "busy", "catalog", "checking", "connection", "error", "installed", "native", "pairing", "progress", "refresh", "refreshLocal", "release", "runLumenframe", "signOut"],
    );
    const { refresh, refreshLocal } = result.current;
    await act(() => result.current.refresh());
    expect(result.current).toMatchObject({ installed: "1.0.0", checking: false, connection: { linked: false } });
    expect([result.current.refresh, result.current.refreshLocal]).toEqual([refresh, refreshLocal]);
    expect(fake.listeners.get("jorv:install-progress")?.size).toBe(1);
    unmount();
    await act(() => Promise.resolve());
    expect(fake.listeners.get("jorv:install-progress")?.size).toBe(0);
  });
});
