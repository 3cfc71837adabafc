import { startTransition, useEffect, useLayoutEffect, useState } from "react";
import { catalogElementId } from "../library/catalogElementId";
import { LibraryView } from "../library/LibraryView";
import { SearchDialog } from "../search/SearchDialog";
import { PageActionsContext, usePageSession } from "../session/useHubSession";
import { SettingsView } from "../settings/SettingsView";
import { applyReduceMotion, readReduceMotion, systemPrefersReducedMotion } from "../shared/reduceMotion";
import { inShell } from "../shell";
import { UpdatesView } from "../updates/UpdatesView";
import { Toolbar } from "./Toolbar";
import { ViewSwitch } from "./ViewSwitch";
import type { ViewId } from "./views";

interface Environment {
  nativeWindowsChrome: boolean;
  systemReducedMotion: boolean;
}

const readEnvironment = (): Environment => ({
  nativeWindowsChrome: inShell() && navigator.userAgent.includes("Windows"),
  systemReducedMotion: systemPrefersReducedMotion(),
});

// The steps of the page's start with deferView: the frame alone (0), then the view without
// the Library's rail, then all of it.
const FRAME_ONLY = 0;
const COMPLETE = 2;

// With deferView the frame is made at once and the rest after it in transitions, which React
// builds in slices between the browser's other work, and each lays out apart: the page's
// start is then no one long task, and the frame is in its first paint.
export function HubApp({ deferView = false }: { deferView?: boolean }) {
  const { session, actions } = usePageSession();
  const [start, setStart] = useState(deferView ? FRAME_ONLY : COMPLETE);
  useEffect(() => {
    if (start < COMPLETE) startTransition(() => setStart(start + 1));
  }, [start]);
  const [environment] = useState(readEnvironment);
  const [view, setView] = useState<ViewId>("library");
  const [searchOpen, setSearchOpen] = useState(false);
  const [picked, setPicked] = useState<string | null>(null);
  const [reduceMotion, setReduceMotion] = useState(readReduceMotion);

  // Before the first paint, so a stored setting never shows a moment of motion.
  useLayoutEffect(() => applyReduceMotion(reduceMotion), [reduceMotion]);

  const { refresh } = session;
  useEffect(() => {
    void refresh();
  }, [refresh]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "k") {
        event.preventDefault();
        setSearchOpen(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // The view in place, once the one before it has faded out.
  const [entered, setEntered] = useState<ViewId>(view);
  const [scrollTo, setScrollTo] = useState<{ name: string } | null>(null);

  const onSelect = (name: string) => {
    setSearchOpen(false);
    setView("library");
    setPicked(name);
    setScrollTo({ name });
  };

  // From another view the Library row exists only once the old view has left, however long
  // a busy machine stretches that; then two frames for its layout.
  useEffect(() => {
    if (scrollTo === null || entered !== "library") return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        setScrollTo(null);
        document.getElementById(catalogElementId(scrollTo.name))?.scrollIntoView({ block: "center", behavior: reduceMotion ? "auto" : "smooth" });
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [scrollTo, entered, reduceMotion]);

  const motionOff = reduceMotion || environment.systemReducedMotion;
  const render = (id: ViewId) => {
    switch (id) {
      case "library":
        return (
          <LibraryView
            railShown={start === COMPLETE}
            reducedMotion={reduceMotion}
            picked={picked}
            onPick={setPicked}
            session={session}
            onSettings={() => setView("settings")}
          />
        );
      case "updates":
        return <UpdatesView session={session} />;
      case "settings":
        return <SettingsView reducedMotion={reduceMotion} onReducedMotion={setReduceMotion} />;
    }
  };

  return (
    <PageActionsContext.Provider value={actions}>
      <div className={environment.nativeWindowsChrome ? "app-shell app-shell--native" : "app-shell"}>
        <Toolbar
          view={view}
          onView={setView}
          onSearch={() => setSearchOpen(true)}
          reducedMotion={reduceMotion}
          nativeWindowsChrome={environment.nativeWindowsChrome}
        />
        {start !== FRAME_ONLY ? (
          <ViewSwitch view={view} motionOff={motionOff} render={render} onEntered={setEntered} />
        ) : (
          <main className="app-main" />
        )}
        {searchOpen && <SearchDialog onClose={() => setSearchOpen(false)} onSelect={onSelect} />}
      </div>
    </PageActionsContext.Provider>
  );
}
