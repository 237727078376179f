// The texts of a result row (type, date, size), the cutting of a text into search hits, the
// pager's items and the cleaning of a cloud snippet.
import dayjs from "dayjs";
import DOMPurify from "dompurify";

export function typeLabel(name: string, path: string, isDir: boolean): string {
  if (isDir) {
    return "DIR";
  }
  const text = name || path;
  const dot = text.lastIndexOf(".");
  // A leading dot names a hidden file, not its type; a trailing one names nothing.
  return dot > 0 && dot < text.length - 1 ? text.slice(dot + 1).toUpperCase() : "-";
}

// Unix seconds as a local date; "-" for a row that has no time.
export function formatDate(modAt: number | string | null | undefined): string {
  const seconds = typeof modAt === "string" && modAt.trim() === "" ? NaN : Number(modAt ?? NaN);
  return Number.isFinite(seconds) ? dayjs.unix(seconds).format("YYYY/MM/DD") : "-";
}

const UNITS = ["B", "KB", "MB", "GB", "TB"];

// Sizes from 1024 TB up stay in TB: the unit list ends there.
export function formatSize(size: number | string | null | undefined, isDir: boolean): string {
  if (isDir) {
    return "";
  }
  const bytes = typeof size === "string" && size.trim() === "" ? NaN : Number(size ?? NaN);
  if (!Number.isFinite(bytes) || bytes <= 0) {
    return "0 B";
  }
  const unit = Math.min(UNITS.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
  return `${(bytes / 1024 ** unit).toFixed(2)} ${UNITS[unit]}`;
}

export interface TextPiece {
  text: string;
  hit: boolean;
}

const PATTERN_CHARACTERS = /[.*+?^${}()|[\]\\]/g;

// Cuts `text` into hits of the search tokens and the stretches between them. The tokens are
// tried longest first, so where "ab" and "abc" both match, "abc" is the hit.
export function highlightPieces(text: string, tokenized: string | null | undefined): TextPiece[] {
  const tokens = (tokenized ?? "")
    .split(" ")
    .sort((a, b) => b.length - a.length)
    .map((token) => token.trim())
    .filter((token) => token.length > 0);
  if (!text || tokens.length === 0) {
    return text ? [{ text, hit: false }] : [];
  }
  const pattern = new RegExp(tokens.map((token) => token.replace(PATTERN_CHARACTERS, "\\$&")).join("|"), "giu");
  const pieces: TextPiece[] = [];
  let at = 0;
  for (const match of text.matchAll(pattern)) {
    const start = match.index ?? 0;
    if (start > at) {
      pieces.push({ text: text.slice(at, start), hit: false });
    }
    pieces.push({ text: match[0], hit: true });
    at = start + match[0].length;
  }
  if (at < text.length) {
    pieces.push({ text: text.slice(at), hit: false });
  }
  return pieces;
}

export function pageCount(total: number, pageSize: number): number {
  const pages = pageSize > 0 ? Math.ceil(total / pageSize) : 1;
  return Number.isFinite(pages) ? Math.max(1, pages) : 1;
}

export type PageItem = number | "ellipsis";

// Every page up to nine; beyond that the first, the last, and two on each side of the current
// one, with an ellipsis where numbers are left out.
export function pageItems(page: number, pages: number): PageItem[] {
  const items: PageItem[] = [];
  if (pages <= 9) {
    for (let i = 1; i <= pages; ++i) {
      items.push(i);
    }
    return items;
  }
  items.push(1);
  if (page > 4) {
    items.push("ellipsis");
  }
  for (let i = Math.max(2, page - 2); i <= Math.min(pages - 1, page + 2); ++i) {
    items.push(i);
  }
  if (page < pages - 3) {
    items.push("ellipsis");
  }
  items.push(pages);
  return items;
}

// A cloud snippet comes from outside: only its `em` hits survive as elements, without
// attributes; other elements give up their text, scripts, styles and the like nothing.
// The instance keeps its settings, so that a call does not read them again (a third of its cost
// for a short snippet).
let purifier: ReturnType<typeof DOMPurify> | undefined;

export function sanitizeSnippet(html: string): string {
  if (!purifier) {
    purifier = DOMPurify(window);
    purifier.setConfig({ ALLOWED_TAGS: ["em"], ALLOWED_ATTR: [], KEEP_CONTENT: true });
  }
  return purifier.sanitize(html);
}
