// The six one-digit boxes of the reset code. Digits always fill the boxes from the first
// empty one, wherever they were typed or pasted; indexes here are 0 to 5 (6 when all are full).
export const CODE_LENGTH = 6;
export type Digits = string[];

export const emptyDigits = (): Digits => Array(CODE_LENGTH).fill("");

export function firstEmpty(digits: Digits): number {
  const index = digits.findIndex((d) => d === "");
  return index === -1 ? CODE_LENGTH : index;
}

// Where the focus goes: the first empty box, or the last when all are filled.
export const focusTarget = (digits: Digits) => Math.min(firstEmpty(digits), CODE_LENGTH - 1);

export interface Step {
  digits: Digits;
  focus: number | null;
}

export function typeInto(digits: Digits, box: number, text: string): Step {
  const only = text.replace(/\D/g, "");
  if (!only) {
    const next = [...digits];
    next[box] = "";
    return { digits: next, focus: null };
  }
  const first = firstEmpty(digits);
  if (first === CODE_LENGTH) return { digits, focus: null };
  const next = [...digits];
  next[first] = only[0];
  return { digits: next, focus: focusTarget(next) };
}

export function paste(digits: Digits, text: string): Step | null {
  const pasted = text.replace(/\D/g, "").slice(0, CODE_LENGTH);
  if (!pasted) return null;
  const first = firstEmpty(digits);
  const next = [...digits];
  for (let i = 0; i < pasted.length && first + i < CODE_LENGTH; i++) {
    next[first + i] = pasted[i];
  }
  return { digits: next, focus: Math.min(first + pasted.length, CODE_LENGTH - 1) };
}

export function backspace(digits: Digits, box: number): Step {
  const next = [...digits];
  if (next[box] !== "") {
    next[box] = "";
    return { digits: next, focus: null };
  }
  if (box === 0) return { digits, focus: null };
  next[box - 1] = "";
  return { digits: next, focus: box - 1 };
}

export function arrowRight(digits: Digits, box: number): number {
  return Math.min(box + 1, focusTarget(digits));
}

// A box after the first empty one sends the focus back to that one.
export function focusFor(digits: Digits, box: number): number | null {
  const first = firstEmpty(digits);
  return box > first ? first : null;
}
