// Draws a component of the page with the page's real session and its rule for Lumenframe's
// actions, over the scripted shell stand-in (mocked by the test file). `show(false)` takes
// the view away and `show(true)` draws it afresh, as leaving and re-entering it; `beside`
// stays drawn throughout.
import { act, render } from "@testing-library/react";
import { useEffect, useState, type ReactNode } from "react";
import type { HubSession } from "../session/hubSession";
import { PageActionsContext, usePageSession } from "../session/useHubSession";

export function renderPage(view: (session: HubSession) => ReactNode, beside?: (session: HubSession) => ReactNode) {
  let setShown: (shown: boolean) => void = () => undefined;
  let current: HubSession | null = null;
  function Root() {
    const { session, actions } = usePageSession();
    const [shown, show] = useState(true);
    setShown = show;
    current = session;
    const { refresh } = session;
    useEffect(() => void refresh(), [refresh]);
    return (
      <PageActionsContext.Provider value={actions}>
        {beside?.(session)}
        {shown && view(session)}
      </PageActionsContext.Provider>
    );
  }
  const result = render(<Root />);
  return {
    ...result,
    show: (shown: boolean) => act(() => setShown(shown)),
    session: () => current!,
  };
}
