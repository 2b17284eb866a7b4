import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    // Tests over the whole division dataset take seconds when the machine is busy (CI runs the
    // suites side by side); the default 5 s makes them flaky without catching anything.
    testTimeout: 30_000,
    // Builds ui/generated (the division dataset) when a fresh clone runs the tests first.
    globalSetup: ["./vitest.global-setup.ts"],
  },
});
