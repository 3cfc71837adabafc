import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HubApp } from "./frame/HubApp";
import "./styles.css";
import "./frame/frame.css";
import "./settings/settings.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <HubApp />
    </StrictMode>,
  );
}
