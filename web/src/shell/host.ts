// The page's one way to its host. Inside the desktop shell, calls go over the shell's
// command channel; in a plain browser every function rejects with NOT_IN_SHELL and
// calls nothing.

export const NOT_IN_SHELL = "not in shell";
export const NO_ANSWER = "The hub did not answer.";
export const UNREADABLE_ANSWER = "The hub sent an answer the page could not read.";

// What the shell puts into the page's global scope before any page script runs.
interface ShellMarker {
  readonly channel: string;
  registerChannel(handler: (message: unknown) => void): number;
  unregisterChannel(id: number): void;
}

declare global {
  interface Window {
    readonly __JORV_SHELL__?: ShellMarker;
  }
}

function marker(): ShellMarker | undefined {
  const m = typeof window === "undefined" ? undefined : window.__JORV_SHELL__;
  return typeof m === "object" && m !== null ? m : undefined;
}

export function inShell(): boolean {
  return marker() !== undefined;
}

// A callback the native side can send messages to, passed to a call as an argument.
export class Channel<T = unknown> {
  readonly id: number;
  constructor(onMessage: (message: T) => void) {
    const m = marker();
    this.id = m ? m.registerChannel((message) => onMessage(message as T)) : 0;
  }
  close(): void {
    marker()?.unregisterChannel(this.id);
  }
  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

// Calls one hub command (or, as "area|operation", one shell operation). Resolves with the
// answer's JSON value; rejects with the value the native side rejected with.
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const m = marker();
  if (!m) throw NOT_IN_SHELL;
  let response: Response;
  let text: string;
  try {
    // text/plain keeps the request simple, so no preflight crosses the channel.
    response = await fetch(m.channel + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: JSON.stringify(args),
    });
    text = await response.text();
  } catch {
    throw NO_ANSWER;
  }
  let value: unknown;
  try {
    value = text === "" ? null : JSON.parse(text);
  } catch {
    throw UNREADABLE_ANSWER;
  }
  if (!response.ok) throw value;
  return value as T;
}

export function shellOp<T = unknown>(area: string, operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(area + "|" + operation, args);
}

export type Unlisten = () => void;

interface EventMessage<T> {
  event: string;
  payload: T;
}

// Subscribes to a pushed event; the returned function ends the subscription.
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  if (!inShell()) throw NOT_IN_SHELL;
  const channel = new Channel<EventMessage<T>>((message) => handler(message.payload));
  let eventId: number;
  try {
    eventId = await shellOp<number>("event", "listen", { event, handler: channel });
  } catch (error) {
    channel.close();
    throw error;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    channel.close();
    shellOp("event", "unlisten", { event, eventId }).catch(() => undefined);
  };
}

export const minimizeWindow = (): Promise<void> => shellOp("window", "minimize");
export const toggleMaximizeWindow = (): Promise<void> => shellOp("window", "toggle_maximize");
export const closeWindow = (): Promise<void> => shellOp("window", "close");
export const isWindowMaximized = (): Promise<boolean> => shellOp("window", "is_maximized");
export const onWindowResized = (handler: () => void): Promise<Unlisten> => listen("window:resized", handler);

export const appVersion = (): Promise<string> => shellOp("app", "version");

export const openUrl = (url: string): Promise<void> => shellOp("opener", "open_url", { url });

export interface FolderDialogOptions {
  title?: string;
  multiple?: boolean;
}

// The chosen folders, or null when the user cancelled.
export const openFolderDialog = (options: FolderDialogOptions = {}): Promise<string[] | null> =>
  shellOp("dialog", "open", { directory: true, multiple: options.multiple ?? true, title: options.title ?? null });

export const closeResource = (rid: number): Promise<void> => shellOp("resources", "close", { rid });
