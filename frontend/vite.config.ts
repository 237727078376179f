// Five page documents share one entry script; the build's scripts and styles go to /static/,
// where the packed asset table expects them.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import type { Plugin } from "vite";
import { RETURN_PAGES, returnPage } from "./tools/return-pages.mjs";

const documents = ["index", "search", "setting", "auth", "404"];
const source = (file: string) => new URL(`./${file}`, import.meta.url).pathname;

// The pages the OAuth listener shows in the user's browser, written from one template.
const returnPages: Plugin = {
  name: "return-pages",
  generateBundle() {
    for (const [fileName, language] of Object.entries(RETURN_PAGES)) {
      this.emitFile({ type: "asset", fileName: `templates/${fileName}`, source: returnPage(language) });
    }
  },
};

export default defineConfig({
  plugins: [react(), tailwindcss(), returnPages],
  resolve: { alias: { "@": source("src") } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "static",
    // The module preload helper would be inlined into the documents; pages load their scripts
    // as modules directly and every inline script would need its own policy hash.
    modulePreload: { polyfill: false },
    // Names each built file after its source, so that tools outside the pages (the browser
    // tests, the load benchmark) find the services chunk whatever its fingerprint.
    manifest: "manifest.json",
    rollupOptions: {
      input: {
        ...Object.fromEntries(documents.map((name) => [name, source(`${name}.html`)])),
        // Its own chunk with its export names kept: the pages import it like any module, and a
        // browser test can import the same instance to call a service as a page does.
        services: source("src/services/index.ts"),
      },
      preserveEntrySignatures: "exports-only",
    },
  },
});
