import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// The files share one worker, so Testing Library's own clean-up, registered once when the
// first file imports it, would leave later files' renders in the document.
afterEach(cleanup);
