import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import en from "./locales/en.json";
import zh from "./locales/zh.json";

function keys(table: object, prefix = ""): string[] {
  return Object.entries(table).flatMap(([name, value]) =>
    typeof value === "string" ? [prefix + name] : keys(value as object, `${prefix}${name}.`),
  );
}

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) return sources(file);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [file] : [];
  });
}

// Keys asked for with a default text on purpose: the same fixed text shows in every language.
const UNLISTED = new Set(["search.securityTip"]);

describe("text tables", () => {
  it("hold the same keys in both languages", () => {
    expect(keys(zh).sort()).toEqual(keys(en).sort());
    expect(keys(en)).toHaveLength(245);
  });

  it("hold every key the pages ask for", () => {
    const src = path.resolve(__dirname, "..");
    const used = new Set<string>();
    for (const file of sources(src)) {
      for (const match of readFileSync(file, "utf8").matchAll(/\bt\(\s*["'`]([\w.]+)["'`]/g)) {
        used.add(match[1]);
      }
    }
    expect(used.size).toBeGreaterThan(0);
    const known = new Set(keys(en));
    const zhKnown = new Set(keys(zh));
    expect([...used].filter((key) => !UNLISTED.has(key) && (!known.has(key) || !zhKnown.has(key)))).toEqual([]);
  });

  it("fill placeholders without escaping", async () => {
    const { default: i18n } = await import(".");
    const cases: [string, string][] = [
      ["en", "3 selected"],
      ["zh", "已选3项"],
    ];
    for (const [language, text] of cases) {
      expect(i18n.getFixedT(language)("common.selected", { count: 3 })).toBe(text);
    }
    expect(i18n.getFixedT("zh")("about.foundNewVersion", { version: "<1.2>" })).toBe("发现新版本 <1.2>");
    expect(i18n.t("no.such.key", { defaultValue: "fallback" })).toBe("fallback");
  });
});
