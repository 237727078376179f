import { describe, expect, it } from "vitest";
import { isFilteredKey } from "./keyFilter";

describe("isFilteredKey", () => {
  it("takes the reload and developer keys with Control only", () => {
    const cases: [KeyboardEventInit, boolean][] = [
      [{ code: "F5", key: "F5" }, true],
      [{ code: "F12", key: "F12" }, true],
      [{ key: "r", ctrlKey: true }, true],
      [{ key: "R", ctrlKey: true, shiftKey: true }, true],
      [{ key: "I", ctrlKey: true, shiftKey: true }, true],
      [{ key: "C", ctrlKey: true, shiftKey: true }, true],
      [{ key: "r", metaKey: true }, false],
      [{ key: "i", ctrlKey: true, shiftKey: true }, false],
      [{ key: "c", ctrlKey: true }, false],
      [{ key: "r" }, false],
    ];
    for (const [init, filtered] of cases) {
      expect(isFilteredKey(new KeyboardEvent("keydown", init)), JSON.stringify(init)).toBe(filtered);
    }
  });
});
