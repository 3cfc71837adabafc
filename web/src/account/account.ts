import type { HubAccount } from "../session/records";

const FALLBACK_NAME = "Corvilane account";

// The name shown for an account: its user name, else its e-mail's local part, else a
// generic one.
export function accountDisplayName(account: HubAccount | null): string {
  if (account === null) return FALLBACK_NAME;
  const username = account.username.trim();
  if (username !== "") return username;
  const at = account.email.indexOf("@");
  const local = at < 0 ? account.email : account.email.slice(0, at);
  return local !== "" ? local : FALLBACK_NAME;
}

// Only a picture of the maker's avatar folder, with an optional version, is ever loaded. A
// name of only dots would walk out of that folder once the address is resolved.
const AVATAR_PATH = /^\/uploads\/avatars\/([A-Za-z0-9._-]+)(?:\?v=[0-9a-f]+)?$/;

export function isAcceptedAvatarPath(path: string): boolean {
  const name = AVATAR_PATH.exec(path)?.[1];
  return name !== undefined && name !== "." && name !== "..";
}
