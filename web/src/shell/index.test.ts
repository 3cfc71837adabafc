import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "./index";
import { useShellMarker } from "./test-marker";

function reply(status: number, body: string) {
  return Promise.resolve(new Response(body, { status }));
}

describe("outside the shell", () => {
  const fetchSpy = vi.fn();
  beforeEach(() => vi.stubGlobal("fetch", fetchSpy));
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["invoke", () => shell.invoke("mcp_configuration")],
    ["listen", () => shell.listen("jorv:install-progress", () => undefined)],
    ["openUrl", () => shell.openUrl("https://example.com/")],
    ["openFolderDialog", () => shell.openFolderDialog()],
    ["appVersion", () => shell.appVersion()],
    ["minimizeWindow", () => shell.minimizeWindow()],
  ])("%s reports not in shell and calls nothing", async (_name, call) => {
    expect(shell.inShell()).toBe(false);
    await expect(call()).rejects.toBe(shell.NOT_IN_SHELL);
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});

describe("inside the shell", () => {
  const { channels, fetchSpy } = useShellMarker();

  it("posts the call's name and arguments and resolves with the answer", async () => {
    fetchSpy.mockReturnValueOnce(reply(200, '{"allowed_roots":[]}'));
    await expect(shell.invoke("mcp_configuration", { a: 1 })).resolves.toEqual({ allowed_roots: [] });
    const [url, init] = fetchSpy.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("ipc://localhost/mcp_configuration");
    expect(init.method).toBe("POST");
    expect(init.body).toBe('{"a":1}');
  });

  it("rejects with the value the native side rejected with", async () => {
    fetchSpy.mockReturnValueOnce(reply(400, '"command nope not found"'));
    await expect(shell.invoke("nope")).rejects.toBe("command nope not found");
  });

  it("names shell operations by area and operation", async () => {
    fetchSpy.mockReturnValueOnce(reply(200, '"0.2.7"'));
    await expect(shell.appVersion()).resolves.toBe("0.2.7");
    expect(fetchSpy.mock.calls[0]?.[0]).toBe("ipc://localhost/app%7Cversion");
  });

  it("delivers events to the listener until unlisten, then releases the subscription", async () => {
    fetchSpy.mockReturnValueOnce(reply(200, "7")).mockReturnValueOnce(reply(200, "null"));
    const seen: unknown[] = [];
    const unlisten = await shell.listen("jorv:install-progress", (p) => seen.push(p));
    const listenArgs = JSON.parse((fetchSpy.mock.calls[0] as [string, RequestInit])[1].body as string);
    expect(listenArgs.event).toBe("jorv:install-progress");
    const channelId = listenArgs.handler.__channel as number;
    channels.get(channelId)?.({ event: "jorv:install-progress", payload: { downloaded: 1 } });
    expect(seen).toEqual([{ downloaded: 1 }]);

    unlisten();
    unlisten();
    expect(channels.has(channelId)).toBe(false);
    expect(fetchSpy).toHaveBeenCalledTimes(2);
    expect(JSON.parse((fetchSpy.mock.calls[1] as [string, RequestInit])[1].body as string)).toEqual({
      event: "jorv:install-progress",
      eventId: 7,
    });
  });

  it("frees the channel when the subscription is refused", async () => {
    fetchSpy.mockReturnValueOnce(reply(400, '"event.listen not allowed"'));
    await expect(shell.listen("x", () => undefined)).rejects.toBe("event.listen not allowed");
    expect(channels.size).toBe(0);
  });
});
