// Five page documents share one entry script; the build's scripts and styles go to /static/,
// where the packed asset table expects them.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

const documents = ["index", "search", "setting", "auth", "404"];

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "static",
    // The module preload helper would be inlined into the documents; pages load their scripts
    // as modules directly and every inline script would need its own policy hash.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: Object.fromEntries(documents.map((name) => [name, new URL(`./${name}.html`, import.meta.url).pathname])),
    },
  },
});
