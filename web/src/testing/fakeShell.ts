// A scripted stand-in for the shell module in unit tests:
//   vi.mock("../shell", async () => (await import("../testing/fakeShell")).shellModule());
// Each test says what every command answers (a value, a function of the arguments, or
// reject(text)) and pushes events; calls are recorded in order. The hub's update calls
// are recorded as "updater|check" and so on; the event callback of a download is passed
// as its argument onEvent, for the test to call.
import { vi } from "vitest";

type ShellModule = typeof import("../shell");
const NOT_IN_SHELL = "not in shell";

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

class Rejection {
  constructor(readonly reason: unknown) {}
}
export const reject = (reason: unknown) => new Rejection(reason);

// A command answer the test settles by hand.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let fail!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    fail = rej;
  });
  return { promise, resolve, reject: fail };
}

interface Call {
  command: string;
  args: Record<string, unknown>;
}

export const fake = {
  native: true,
  answers: new Map<string, Answer>(),
  calls: [] as Call[],
  listeners: new Map<string, Set<(payload: unknown) => void>>(),
  opened: [] as string[],

  reset() {
    this.native = true;
    this.answers.clear();
    this.calls = [];
    this.listeners.clear();
    this.opened = [];
  },
  answer(command: string, answer: Answer) {
    this.answers.set(command, answer);
    return this;
  },
  callsOf(command: string) {
    return this.calls.filter((c) => c.command === command);
  },
  names() {
    return this.calls.map((c) => c.command);
  },
  push(event: string, payload: unknown) {
    for (const handler of this.listeners.get(event) ?? []) handler(payload);
  },
};

async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!fake.native) throw NOT_IN_SHELL;
  fake.calls.push({ command, args });
  if (!fake.answers.has(command)) throw `command ${command} not found`;
  const answer = fake.answers.get(command);
  const value = await (typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer);
  if (value instanceof Rejection) throw value.reason;
  return value as T;
}

async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  if (!fake.native) throw NOT_IN_SHELL;
  const set = fake.listeners.get(event) ?? new Set();
  fake.listeners.set(event, set);
  const entry = handler as (payload: unknown) => void;
  set.add(entry);
  return () => set.delete(entry);
}

const shellOp = <T>(area: string, operation: string, args: Record<string, unknown> = {}) =>
  invoke<T>(`${area}|${operation}`, args);

type Updater = ShellModule["updater"];
const updater: Updater = {
  check: (timeoutMs) => shellOp("updater", "check", { timeout: timeoutMs }),
  downloadAndInstall: (update, onEvent) => shellOp("updater", "download_and_install", { rid: update.rid, onEvent }),
  download: (update, onEvent) => shellOp("updater", "download", { rid: update.rid, onEvent }),
  install: (update) => shellOp("updater", "install", { rid: update.rid }),
  close: (update) => shellOp("resources", "close", { rid: update.rid }),
};

export const shellModule = async (): Promise<ShellModule> => ({
  ...(await vi.importActual<ShellModule>("../shell")),
  websiteOrigin: "https://website.test",
  inShell: () => fake.native,
  invoke,
  shellOp,
  listen,
  openUrl: async (url: string) => {
    await shellOp("opener", "open_url", { url });
    fake.opened.push(url);
  },
  minimizeWindow: () => shellOp<void>("window", "minimize"),
  toggleMaximizeWindow: () => shellOp<void>("window", "toggle_maximize"),
  closeWindow: () => shellOp<void>("window", "close"),
  isWindowMaximized: () => shellOp<boolean>("window", "is_maximized"),
  onWindowResized: (handler: () => void) => listen("window:resized", handler),
  appVersion: () => shellOp<string>("app", "version"),
  updater,
  openFolderDialog: (options: { title?: string; multiple?: boolean } = {}) =>
    shellOp<string[] | null>("dialog", "open", { directory: true, multiple: options.multiple ?? true, title: options.title ?? null }),
});
