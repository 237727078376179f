// What the exclusion editor sends and what it keeps after a removal.

// The pattern the field holds, without the blanks around it; empty means nothing to add.
export function patternOf(field: string): string {
  return field.trim();
}

// The native side drops every entry equal to the removed text, so the shown list does too.
export function withoutPattern(list: readonly string[], pattern: string): string[] {
  return list.filter((entry) => entry !== pattern);
}
