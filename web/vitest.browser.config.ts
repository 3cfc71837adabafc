import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// The built page in Debian's Chromium (browser/bench.ts); JORV_PAGE_DIST names the build.
export default defineConfig({
  test: {
    environment: "node",
    include: ["browser/**/*.test.ts"],
    // Under loads of 60 to 150 on 8 cores the slowest case that passed took 81 s; each call in a
    // case has a limit of its own (bench.ts), well inside this.
    testTimeout: 150_000,
    // A file's start launches its browser and often loads its first page: up to a minute then.
    hookTimeout: 150_000,
    // A wait for motion to settle: a few hundred milliseconds alone, seconds under load.
    expect: { poll: { timeout: 20_000 } },
    // Each file's browser draws a hero frame after frame, about a core each: a browser for
    // every two cores, and at most four, leave the machine to the other suites beside this one.
    maxWorkers: Math.min(4, Math.max(1, availableParallelism() >> 1)),
  },
});
