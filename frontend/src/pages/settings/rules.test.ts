import { describe, expect, it } from "vitest";
import { patternOf, withoutPattern } from "./excludeRules";
import { READ_SIZE_RANGE } from "./GeneralTab";
import { sizeText } from "./sizeText";

describe("size text", () => {
  it.each([
    [262144, "256.0 KB"],
    [524288, "512.0 KB"],
    [786432, "768.0 KB"],
    [1048576, "1.0 MB"],
    [1310720, "1.3 MB"],
    [536870912, "512.0 MB"],
    [1023, "1023.0 B"],
    [1, "1.0 B"],
    [0, "0.0 B"],
    [2 ** 40, "1024.0 GB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it("reads KB below 1 MiB and MB from 1 MiB on at every slider position", () => {
    for (let v = READ_SIZE_RANGE.min; v <= READ_SIZE_RANGE.max; v += READ_SIZE_RANGE.step) {
      expect(sizeText(v)).toMatch(v < 1048576 ? /^\d+\.\d KB$/ : /^\d+\.\d MB$/);
    }
  });
});

describe("exclusion editor rules", () => {
  it("sends the field without the blanks around it, and nothing for blanks alone", () => {
    expect(patternOf("  *.log \t")).toBe("*.log");
    expect(patternOf("a b")).toBe("a b");
    expect(patternOf(" \n ")).toBe("");
  });

  it("drops every entry equal to the removed pattern and keeps the order of the rest", () => {
    expect(withoutPattern(["a", "*.log", "b", "*.log"], "*.log")).toEqual(["a", "b"]);
    expect(withoutPattern(["a", "b"], "c")).toEqual(["a", "b"]);
    expect(withoutPattern(["node_modules/"], "node_modules")).toEqual(["node_modules/"]);
  });
});
