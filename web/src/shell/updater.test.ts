import { describe, expect, it } from "vitest";
import * as updater from "./updater";
import { NOT_IN_SHELL } from "./index";
import { useShellMarker } from "./test-marker";

const update: updater.HubUpdate = { rid: 7, version: "0.2.8", currentVersion: "0.2.7", date: "", notes: "" };

function body(init: unknown): Record<string, unknown> {
  return JSON.parse((init as RequestInit).body as string) as Record<string, unknown>;
}

describe("updater inside the shell", () => {
  const { channels, fetchSpy } = useShellMarker();

  it("checks with the caller's time limit and gives the handle or null", async () => {
    fetchSpy.mockResolvedValueOnce(new Response(JSON.stringify(update)));
    await expect(updater.check(15000)).resolves.toEqual(update);
    expect(fetchSpy.mock.calls[0]?.[0]).toBe("ipc://localhost/updater%7Ccheck");
    expect(body(fetchSpy.mock.calls[0]?.[1])).toEqual({ timeout: 15000 });

    fetchSpy.mockResolvedValueOnce(new Response("null"));
    await expect(updater.check(15000)).resolves.toBeNull();
  });

  it("passes a channel that carries the events in order, and closes it afterwards", async () => {
    const events: updater.UpdateEvent[] = [];
    let answer: (r: Response) => void = () => undefined;
    fetchSpy.mockReturnValueOnce(new Promise<Response>((resolve) => (answer = resolve)));
    const done = updater.downloadAndInstall(update, (e) => events.push(e));

    const args = body(fetchSpy.mock.calls[0]?.[1]);
    expect(fetchSpy.mock.calls[0]?.[0]).toBe("ipc://localhost/updater%7Cdownload_and_install");
    expect(args.rid).toBe(7);
    const id = (args.onEvent as { __channel: number }).__channel;
    const deliver = channels.get(id);
    expect(deliver).toBeDefined();
    deliver?.({ event: "start", contentLength: 10 });
    deliver?.({ event: "progress", chunkLength: 4 });
    deliver?.({ event: "progress", chunkLength: 6 });
    deliver?.({ event: "finish" });
    answer(new Response("null"));
    await done;
    expect(events.map((e) => e.event)).toEqual(["start", "progress", "progress", "finish"]);
    expect(channels.has(id)).toBe(false);
  });

  it("rejects with the shell's text and still closes the channel", async () => {
    fetchSpy.mockResolvedValueOnce(
      new Response('"The update signature does not match the package."', { status: 400 }),
    );
    await expect(updater.downloadAndInstall(update, () => undefined)).rejects.toBe(
      "The update signature does not match the package.",
    );
    expect(channels.size).toBe(0);
  });

  it("releases the handle through resources close", async () => {
    fetchSpy.mockResolvedValueOnce(new Response("null"));
    await updater.close(update);
    expect(fetchSpy.mock.calls[0]?.[0]).toBe("ipc://localhost/resources%7Cclose");
    expect(body(fetchSpy.mock.calls[0]?.[1])).toEqual({ rid: 7 });
  });
});

describe("updater in a plain browser", () => {
  it("calls nothing", async () => {
    await expect(updater.check(15000)).rejects.toBe(NOT_IN_SHELL);
  });
});
