import { useCallback, useEffect, useLayoutEffect, useState } from "react";
import { catalogElementId } from "../library/catalogElementId";
import { LibraryView } from "../library/LibraryView";
import { SearchDialog } from "../search/SearchDialog";
import { PageActionsContext, usePageSession } from "../session/useHubSession";
import { SettingsView } from "../settings/SettingsView";
import { inShell } from "../shell";
import { UpdatesView } from "../updates/UpdatesView";
import { applyReduceMotion, readReduceMotion, systemPrefersReducedMotion } from "./reduceMotion";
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

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export function HubApp() {
  const { session, actions } = usePageSession();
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

  const onSelect = useCallback(
    async (name: string) => {
      setSearchOpen(false);
      setView("library");
      setPicked(name);
      // From another view the Library appears only once the old view has faded out, which a
      // busy machine can stretch well past its nominal time: wait for the fade, not the clock.
      const leaving = () => document.querySelector(".view--leave") !== null;
      for (let frames = 0; frames < 2 || leaving(); ) {
        await nextFrame();
        if (!leaving()) frames++;
      }
      const row = document.getElementById(catalogElementId(name));
      row?.scrollIntoView({ block: "center", behavior: reduceMotion ? "auto" : "smooth" });
    },
    [reduceMotion],
  );

  const motionOff = reduceMotion || environment.systemReducedMotion;
  const render = (id: ViewId) => {
    switch (id) {
      case "library":
        return (
          <LibraryView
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
        <ViewSwitch view={view} motionOff={motionOff} render={render} />
        {searchOpen && <SearchDialog onClose={() => setSearchOpen(false)} onSelect={(name) => void onSelect(name)} />}
      </div>
    </PageActionsContext.Provider>
  );
}
