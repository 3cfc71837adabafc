import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { HubApp } from "./frame/HubApp";
import "./styles.css";
import "./shared/shared.css";
import "./frame/frame.css";
import "./library/library.css";
import "./account/account.css";
import "./search/search.css";
import "./managed/managed.css";
import "./updates/updates.css";
import "./settings/settings.css";

const element = document.getElementById("root");
if (element) {
  const root = createRoot(element);
  // The frame is made while the script runs, not in a later task, so the window paints it
  // in its first frame; the view follows in slices.
  flushSync(() =>
    root.render(
      <StrictMode>
        <HubApp deferView />
      </StrictMode>,
    ),
  );
}
