import { UNREADABLE_ANSWER } from "../shell";

// The records the hub's commands answer with, and checks that an answer has the shape the
// page relies on. A command answering anything else is treated as a failed command.

export interface HubAccount {
  email: string;
  username: string;
  avatar_url: string;
}

export interface ConnectionState {
  linked: boolean;
  account: HubAccount | null;
}

export interface Pairing {
  code: string;
  verification_url: string;
  expires_at: number;
  key_fingerprint: string;
}

export interface PairingStatus {
  status: "approved" | "pending";
  device_id: string | null;
}

export interface Catalog {
  account: HubAccount;
  device_id: string;
}

export interface ReleaseFile {
  name: string;
  bytes: number;
  sha256: string;
}

export interface Release {
  schemaVersion: number;
  product: string;
  version: string;
  platform: string;
  publisher?: string | null;
  files: ReleaseFile[];
}

export interface InstallProgress {
  name: string;
  downloaded: number;
  total: number;
}

export interface RemoveResult {
  removedApp: boolean;
  removedModels: boolean;
  warning: string | null;
}

// What an outside MCP client needs to start the launcher, and the folders it will reach.
export interface McpClientConfiguration {
  allowed_roots: string[];
  args: string[];
  command: string;
}

type Check<T> = (value: unknown) => value is T;

export const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
export const isCount = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0;

export const isHubAccount: Check<HubAccount> = (v): v is HubAccount =>
  isObject(v) && typeof v.email === "string" && typeof v.username === "string" && typeof v.avatar_url === "string";

export const isConnectionState: Check<ConnectionState> = (v): v is ConnectionState =>
  isObject(v) && typeof v.linked === "boolean" && (v.account === null || isHubAccount(v.account));

export const isPairing: Check<Pairing> = (v): v is Pairing =>
  isObject(v) &&
  typeof v.code === "string" &&
  typeof v.verification_url === "string" &&
  isCount(v.expires_at) &&
  typeof v.key_fingerprint === "string";

export const isPairingStatus: Check<PairingStatus> = (v): v is PairingStatus =>
  isObject(v) && (v.status === "approved" || v.status === "pending");

export const isCatalog: Check<Catalog> = (v): v is Catalog => isObject(v) && isHubAccount(v.account);

// The page reads only the version of a release.
export const isRelease: Check<Release> = (v): v is Release => isObject(v) && typeof v.version === "string";

export const isInstallProgress: Check<InstallProgress> = (v): v is InstallProgress =>
  isObject(v) && typeof v.name === "string" && isCount(v.downloaded) && isCount(v.total);

export const isRemoveResult: Check<RemoveResult> = (v): v is RemoveResult =>
  isObject(v) &&
  typeof v.removedApp === "boolean" &&
  typeof v.removedModels === "boolean" &&
  (v.warning === null || typeof v.warning === "string");

export const isTextList: Check<string[]> = (v): v is string[] =>
  Array.isArray(v) && v.every((item) => typeof item === "string");

export const isMcpClientConfiguration: Check<McpClientConfiguration> = (v): v is McpClientConfiguration =>
  isObject(v) && isTextList(v.allowed_roots) && isTextList(v.args) && typeof v.command === "string";

export const isVersion: Check<string> = (v): v is string => typeof v === "string";

export const orNull =
  <T>(check: Check<T>): Check<T | null> =>
  (v): v is T | null =>
    v === null || check(v);

// Resolves with the answer when it has the expected shape, else rejects with a sentence.
export async function readAnswer<T>(answer: Promise<unknown>, check: Check<T>): Promise<T> {
  const value = await answer;
  if (!check(value)) throw UNREADABLE_ANSWER;
  return value;
}

const NO_REASON = "Something went wrong. Try again.";

// The text shown for a failure: a rejection's own text unchanged, never "undefined" or an
// exception's internals.
export function failureText(reason: unknown): string {
  if (typeof reason === "string") return reason === "" ? NO_REASON : reason;
  if (reason instanceof Error) return reason.message === "" ? NO_REASON : reason.message;
  if (typeof reason === "number" || typeof reason === "boolean") return String(reason);
  if (isObject(reason) && typeof reason.message === "string" && reason.message !== "") return reason.message;
  return NO_REASON;
}
