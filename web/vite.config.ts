import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The maker's website origin comes from the native build's setting (the build passes it in
// JORV_WEBSITE_ORIGIN); unit tests run against a stand-in origin of their own.
const TEST_WEBSITE_ORIGIN = "https://website.test";

export default defineConfig(({ command, mode }) => {
  const origin = process.env.JORV_WEBSITE_ORIGIN ?? (mode === "test" ? TEST_WEBSITE_ORIGIN : "");
  if (command === "build" && !/^https:\/\/[^/?#\s]+$/.test(origin))
    throw new Error("JORV_WEBSITE_ORIGIN must name the maker's https website origin, e.g. https://example.com");
  return {
    plugins: [react()],
    // Served from the shell's own scheme root.
    base: "/",
    define: { __JORV_WEBSITE_ORIGIN__: JSON.stringify(origin) },
    build: {
      outDir: "dist",
      emptyOutDir: true,
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      // One script: the page ships no chunks loaded later.
      rolldownOptions: {
        output: {
          codeSplitting: false,
          // Asks Chromium to compile every function while the script streams in, off the page's
          // thread, instead of each at its first call during the script's run at start.
          postBanner: "//# allFunctionsCalledOnLoad",
        },
      },
    },
    test: {
      environment: "jsdom",
      globals: true,
      setupFiles: ["src/test-setup.ts"],
      include: ["src/**/*.test.{ts,tsx}"],
      // The suite shares the machine with the rest of the tests: a case that takes half a
      // second alone can take several under load.
      testTimeout: 20_000,
      // One worker runs every file: Vitest gives each worker start a fixed minute, which a
      // worker per file (a Node process and a jsdom each) missed under load, and setting up
      // those was most of the suite's time (about 45 against 10 s at load 11 on 8 cores).
      // Every file runs in jsdom too, since a file of another environment gets a worker of
      // its own, whose start missed that minute beside three whole test runs.
      isolate: false,
      maxWorkers: 1,
    },
  };
});
