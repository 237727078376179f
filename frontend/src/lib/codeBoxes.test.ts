import { describe, expect, it } from "vitest";
import { arrowRight, backspace, emptyDigits, focusFor, paste, typeInto } from "./codeBoxes";

const digits = (text: string) => [...text.padEnd(6, " ")].map((c) => (c === " " ? "" : c));

describe("code boxes", () => {
  it("puts a pasted code with other characters between its digits into all six boxes", () => {
    expect(paste(emptyDigits(), "code: 12-34 56!")).toEqual({ digits: [..."123456"], focus: 5 });
    expect(paste(digits("12"), "3x4")).toEqual({ digits: digits("1234"), focus: 4 });
    expect(paste(digits("12"), "no digits")).toBeNull();
    expect(paste(digits("1234"), "56789")).toEqual({ digits: [..."123456"], focus: 5 });
  });

  it("types into the first empty box, whichever box was typed in", () => {
    expect(typeInto(digits("1"), 4, "7")).toEqual({ digits: digits("17"), focus: 2 });
    expect(typeInto(digits("1"), 4, "x")).toEqual({ digits: digits("1"), focus: null });
    expect(typeInto([..."123456"], 2, "9")).toEqual({ digits: [..."123456"], focus: null });
    expect(typeInto(digits("12345"), 5, "6")).toEqual({ digits: [..."123456"], focus: 5 });
  });

  it("sends a click after the first empty box back to it", () => {
    expect(focusFor(digits("1"), 3)).toBe(1);
    expect(focusFor(digits("1"), 1)).toBeNull();
    expect(focusFor(digits("1"), 0)).toBeNull();
  });

  it("backspace empties a box, or the previous one from an empty box", () => {
    expect(backspace(digits("12"), 1)).toEqual({ digits: digits("1"), focus: null });
    expect(backspace(digits("12"), 2)).toEqual({ digits: digits("1"), focus: 1 });
    expect(backspace(emptyDigits(), 0)).toEqual({ digits: emptyDigits(), focus: null });
  });

  it("the right arrow stops at the first empty box", () => {
    expect(arrowRight(digits("12"), 1)).toBe(2);
    expect(arrowRight(digits("12"), 2)).toBe(2);
    expect(arrowRight([..."123456"], 5)).toBe(5);
  });
});
