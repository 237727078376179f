export function returnPage(language: "en" | "zh"): string;
export const RETURN_PAGES: Record<string, "en" | "zh">;
