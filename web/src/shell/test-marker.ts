// For unit tests: puts a shell marker like the desktop shell's into the page and gives
// the channel callbacks the module registers. Remove it with removeShellMarker().
export type ChannelHandler = (message: unknown) => void;

export function installShellMarker(): Map<number, ChannelHandler> {
  const channels = new Map<number, ChannelHandler>();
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
  return channels;
}

export function removeShellMarker(): void {
  Reflect.deleteProperty(window, "__JORV_SHELL__");
}
