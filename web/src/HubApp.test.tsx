import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

vi.mock("./shell", () => ({ inShell: () => true, appVersion: () => Promise.resolve("0.2.7") }));

import { HubApp } from "./HubApp";

describe("HubApp", () => {
  it("shows the version the shell reports", async () => {
    render(<HubApp />);
    expect(await screen.findByText("Version 0.2.7")).toBeInTheDocument();
  });
});
