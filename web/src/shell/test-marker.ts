// For unit tests: puts a shell marker like the desktop shell's into the page for each test
// of the enclosing block, with fetch stubbed, and gives the channel callbacks the module
// registers.
import { afterEach, beforeEach, vi } from "vitest";

export type ChannelHandler = (message: unknown) => void;

export function useShellMarker() {
  const channels = new Map<number, ChannelHandler>();
  const fetchSpy = vi.fn();
  beforeEach(() => {
    channels.clear();
    let next = 1;
    Object.defineProperty(window, "__JORV_SHELL__", {
      configurable: true,
      value: {
        channel: "ipc://localhost/",
        registerChannel(handler: ChannelHandler) {
          channels.set(next, handler);
          return next++;
        },
        unregisterChannel(id: number) {
          channels.delete(id);
        },
      },
    });
    fetchSpy.mockReset();
    vi.stubGlobal("fetch", fetchSpy);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    Reflect.deleteProperty(window, "__JORV_SHELL__");
  });
  return { channels, fetchSpy };
}
