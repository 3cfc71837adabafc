import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { afterAnimation } from "../shared/afterAnimation";
import { openExternal } from "../shared/openExternal";
import { systemPrefersReducedMotion } from "../shared/reduceMotion";
import type { HubSession } from "../session/hubSession";
import { websiteOrigin } from "../shell";
import { accountDisplayName } from "./account";
import { AccountAvatar } from "./AccountAvatar";

export interface AccountPanelProps {
  session: HubSession;
  onSettings: () => void;
  reducedMotion: boolean;
}

const MENU_ID = "hub-account-menu";

function Chevron() {
  return (
    <svg className="account-chip__chevron" width="16" height="16" viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <path d="M4 6l4 4 4-4" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

type MenuPhase = "closed" | "open" | "closing";

// Opening and closing of the menu: it stays in the page while it fades out, unless motion
// is reduced.
function useMenu(reduced: boolean, menu: RefObject<HTMLDivElement | null>) {
  const [phase, setPhase] = useState<MenuPhase>("closed");
  useLayoutEffect(() => {
    if (phase !== "closing") return;
    return afterAnimation(menu.current, () => setPhase("closed"));
  }, [phase, menu]);
  const close = useCallback(() => setPhase((p) => (p === "open" ? (reduced ? "closed" : "closing") : p)), [reduced]);
  const toggle = () => (phase === "open" ? close() : setPhase("open"));
  return { phase, open: phase === "open", close, toggle };
}

export function AccountPanel({ session, onSettings, reducedMotion }: AccountPanelProps) {
  const [systemReduced] = useState(systemPrefersReducedMotion);
  const reduced = reducedMotion || systemReduced;
  const menuElement = useRef<HTMLDivElement>(null);
  const menu = useMenu(reduced, menuElement);
  const panel = useRef<HTMLElement>(null);
  const chip = useRef<HTMLButtonElement>(null);

  const { open, close: closeMenu } = menu;
  // Closed from inside, the menu hands the focus back to the chip rather than letting it
  // fall to the page as its buttons go.
  const close = useCallback(() => {
    if (menuElement.current?.contains(document.activeElement)) chip.current?.focus();
    closeMenu();
  }, [closeMenu]);
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!(event.target instanceof Node && panel.current?.contains(event.target))) closeMenu();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, close, closeMenu]);

  const account = session.catalog?.account ?? session.connection?.account ?? null;
  const linked = session.connection?.linked === true;
  const { pairing, error } = session;

  const [first, second] = linked
    ? [accountDisplayName(account), error !== "" ? "Connection needs a check" : "Corvilane account"]
    : pairing !== null
      ? ["Check your browser", pairing.code]
      : ["Connect account", "Sign in once"];

  const openPage = (path: string) => {
    close();
    void openExternal(websiteOrigin + path);
  };

  return (
    <section className="native-account" aria-label="Corvilane account" ref={panel}>
      <button type="button" className="account-chip" ref={chip} aria-expanded={open} aria-controls={MENU_ID} onClick={menu.toggle}>
        <AccountAvatar account={account} />
        <span className="account-chip__copy">
          <span>{first}</span>
          <span>{second}</span>
        </span>
        <Chevron />
      </button>
      {menu.phase !== "closed" && (
        <div
          id={MENU_ID}
          ref={menuElement}
          className={`account-menu${menu.phase === "closing" ? " account-menu--leave" : reduced ? "" : " account-menu--enter"}`}
        >
          {linked ? (
            <>
              <div className="account-menu__identity">
                <AccountAvatar account={account} />
                <span className="account-chip__copy">
                  <span>{accountDisplayName(account)}</span>
                  <span>{account !== null && account.email !== "" ? account.email : "Connected computer"}</span>
                </span>
              </div>
              <nav aria-label="Profile options">
                <button type="button" onClick={() => openPage("/account/?view=profile")}>
                  My profile
                </button>
                <button type="button" onClick={() => openPage("/account/?view=settings")}>
                  Manage devices
                </button>
                <button
                  type="button"
                  onClick={() => {
                    close();
                    onSettings();
                  }}
                >
                  Hub settings
                </button>
              </nav>
              <button type="button" className="account-menu__signout" disabled={session.busy} onClick={() => void session.signOut()}>
                Sign out of Hub
              </button>
            </>
          ) : (
            <>
              <div className="account-menu__intro">
                <strong>Connect Corvilane</strong>
                <span>Approve this computer in your browser. Hub will remember it.</span>
              </div>
              {pairing !== null && (
                <div className="account-menu__code">
                  <span>Device code</span>
                  <strong>{pairing.code}</strong>
                  <span>Match this code before approving.</span>
                </div>
              )}
              <button
                type="button"
                className="account-menu__connect"
                disabled={session.busy || session.checking}
                onClick={() => void session.begin()}
              >
                {session.busy ? "Opening…" : pairing !== null ? "Open approval page" : "Connect account"}
              </button>
            </>
          )}
          {error !== "" && (
            <p className="account-menu__error" role="status">
              {error}
            </p>
          )}
          {linked && error !== "" && (
            <button
              type="button"
              className="account-menu__retry"
              disabled={session.checking}
              onClick={() => void session.refresh()}
            >
              Check again
            </button>
          )}
        </div>
      )}
    </section>
  );
}
