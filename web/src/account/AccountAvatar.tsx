import { useState } from "react";
import { websiteOrigin } from "../shell";
import type { HubAccount } from "../session/records";
import { accountDisplayName, isAcceptedAvatarPath } from "./account";

// The account's picture from the maker's website, else its initial, else a "+" for none.
export function AccountAvatar({ account }: { account: HubAccount | null }) {
  const path = account?.avatar_url ?? "";
  // A new address gets a new try after a failed one.
  const [failure, setFailure] = useState({ path, failed: false });
  if (failure.path !== path) setFailure({ path, failed: false });
  const failed = failure.path === path && failure.failed;

  let content;
  if (isAcceptedAvatarPath(path) && !failed)
    content = <img src={websiteOrigin + path} alt="" onError={() => setFailure({ path, failed: true })} />;
  else if (account !== null) content = Array.from(accountDisplayName(account))[0]!.toUpperCase();
  else content = <span className="account-chip__link">+</span>;

  return (
    <span className="account-chip__avatar" aria-hidden="true">
      {content}
    </span>
  );
}
