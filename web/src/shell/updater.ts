// The hub's self-update, through the shell's updater component. An update is a handle
// the shell holds until close() releases it.
import { Channel, closeResource, shellOp } from "./host";

export interface HubUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  date: string;
  notes: string;
}

export type UpdateEvent =
  | { event: "start"; contentLength: number | null }
  | { event: "progress"; chunkLength: number }
  | { event: "finish" };

// None when the feed offers nothing newer than the running hub.
export const check = (timeoutMs: number): Promise<HubUpdate | null> =>
  shellOp<HubUpdate | null>("updater", "check", { timeout: timeoutMs });

async function withEvents(
  operation: "download" | "download_and_install",
  update: HubUpdate,
  onEvent: (event: UpdateEvent) => void,
): Promise<void> {
  const channel = new Channel<UpdateEvent>(onEvent);
  try {
    await shellOp<null>("updater", operation, { rid: update.rid, onEvent: channel });
  } finally {
    channel.close();
  }
}

// Downloads and verifies the package, starts its installer and ends the hub; rejects
// with a text when that fails before the installer starts.
export const downloadAndInstall = (update: HubUpdate, onEvent: (event: UpdateEvent) => void): Promise<void> =>
  withEvents("download_and_install", update, onEvent);

export const download = (update: HubUpdate, onEvent: (event: UpdateEvent) => void): Promise<void> =>
  withEvents("download", update, onEvent);

export const install = (update: HubUpdate): Promise<void> =>
  shellOp<null>("updater", "install", { rid: update.rid }).then(() => undefined);

export const close = (update: HubUpdate): Promise<void> => closeResource(update.rid);
