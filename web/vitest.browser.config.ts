import { defineConfig } from "vitest/config";

// The built page in Debian's Chromium (browser/bench.ts); JORV_PAGE_DIST names the build.
export default defineConfig({
  test: {
    environment: "node",
    include: ["browser/**/*.test.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // The browser shares the machine with the rest of the suite: motion that takes a few
    // hundred milliseconds alone can take seconds under load.
    expect: { poll: { timeout: 10_000 } },
    // Until the account menu's close cases are understood: under load one of them now and
    // then stalls until the case's time runs out, and passes in 5 s when run again.
    retry: 1,
  },
});
