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
  // The first render runs while the script runs, not in a later task: the window then
  // paints the page in its first frame, about 200 ms sooner here.
  flushSync(() =>
    root.render(
      <StrictMode>
        <HubApp />
      </StrictMode>,
    ),
  );
}
