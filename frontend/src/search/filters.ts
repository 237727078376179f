// The filter bar's values and how they become the options of both searches.
import type { SearchFilters as SearchOptionFilters, SearchOptions } from "@/services/search";

export type ModifiedTime = "any" | "1d" | "7d" | "30d" | "90d" | "1y" | "custom";
export type FileSize = "any" | "<1m" | "1-10m" | "10-100m" | ">100m";
export type FileType = "folder" | "image" | "doc" | "video" | "sheet" | "slide" | "audio" | "other";
export type DataSourceId = "cloud" | "local";

export interface FilterValues {
  modifiedTime?: ModifiedTime;
  customStartMs?: number;
  customEndMs?: number;
  fileSize?: FileSize;
  fileTypes: FileType[];
  // Empty, or one value: a supported source type as decimal text, or "local".
  sources: string[];
}

export const EMPTY_FILTERS: FilterValues = { fileTypes: [], sources: [] };

export const PAGE_SIZE = 20;

const SHEET = ["xlsx", "xls", "csv", "xlsm"];
const SLIDE = ["ppt", "pptx", "key", "potx"];

export const EXTENSIONS: Partial<Record<FileType, string[]>> = {
  image: ["bmp", "jpg", "jpeg", "gif", "png", "webp", "svg"],
  doc: ["doc", "docx", "txt", "md", "fb2", "rtf", "odt", "dotx", "html", "htm", ...SHEET, ...SLIDE, "pdf"],
  video: ["mp4", "mov", "avi", "flv", "f4v", "mkv", "webm"],
  sheet: SHEET,
  slide: SLIDE,
  audio: ["mp3", "wav", "m4a", "aac", "flac"],
};

function union(types: FileType[]): string[] {
  return [...new Set(types.flatMap((type) => EXTENSIONS[type] ?? []))];
}

// Every extension some type names, once each: what "other" leaves out.
export const ALL_EXTENSIONS = union(["image", "doc", "video", "sheet", "slide", "audio"]);

const DAY_MS = 86_400_000;
const RANGE_MS: Partial<Record<ModifiedTime, number>> = {
  "1d": DAY_MS,
  "7d": 7 * DAY_MS,
  "30d": 30 * DAY_MS,
  "90d": 90 * DAY_MS,
  "1y": 365 * DAY_MS,
};

const MB = 1_048_576;
const SIZE_RANGES: Partial<Record<FileSize, { min?: number; max?: number }>> = {
  "<1m": { max: MB },
  "1-10m": { min: MB, max: 10 * MB },
  "10-100m": { min: 10 * MB, max: 100 * MB },
  ">100m": { min: 100 * MB },
};

function timeRange(values: FilterValues, now: number) {
  const span = values.modifiedTime ? RANGE_MS[values.modifiedTime] : undefined;
  if (span !== undefined) {
    return { start: now - span, end: now };
  }
  if (values.modifiedTime === "custom" && values.customStartMs !== undefined && values.customEndMs !== undefined) {
    return { start: values.customStartMs, end: values.customEndMs };
  }
  return undefined;
}

function typeFilters(types: FileType[]): Pick<SearchOptionFilters, "isDir" | "extensions" | "excludeExtensions"> {
  if (types.length === 0) {
    return {};
  }
  if (types.includes("folder")) {
    return { isDir: true };
  }
  if (types.includes("other")) {
    return { isDir: false, excludeExtensions: ALL_EXTENSIONS };
  }
  return { isDir: false, extensions: union(types) };
}

// The options of a search started now on the tab `active`; `filters` holds only what is set.
export function buildSearchOptions(values: FilterValues, active: DataSourceId, pageNo: number, now: number): SearchOptions & {
  pageNo: number;
  pageSize: number;
} {
  const filters: SearchOptionFilters = {};
  const modifiedTime = timeRange(values, now);
  if (modifiedTime) {
    filters.modifiedTime = modifiedTime;
  }
  const size = values.fileSize ? SIZE_RANGES[values.fileSize] : undefined;
  if (size) {
    filters.size = { ...size };
  }
  Object.assign(filters, typeFilters(values.fileTypes));
  if (active === "cloud") {
    const sourceTypes = values.sources.map((source) => Number.parseInt(source, 10)).filter((type) => Number.isFinite(type));
    if (sourceTypes.length > 0) {
      filters.sourceTypes = sourceTypes;
    }
  }
  return {
    ...(Object.keys(filters).length > 0 ? { filters } : {}),
    sort: { field: "modifiedTime", order: "desc" },
    pageNo,
    pageSize: PAGE_SIZE,
  };
}

// Folder and other stand alone: choosing one of them drops every other type, and choosing
// another type drops them.
export function nextFileTypes(previous: FileType[], next: FileType[]): FileType[] {
  const added = next.find((type) => !previous.includes(type));
  if (added === "folder" || added === "other") {
    return [added];
  }
  if (added && previous.some((type) => type === "folder" || type === "other")) {
    return next.filter((type) => type !== "folder" && type !== "other");
  }
  return next;
}

// Whether the reset link shows: some filter counts as chosen.
export function hasChosenFilter(values: FilterValues, active: DataSourceId): boolean {
  return (
    (values.modifiedTime !== undefined && values.modifiedTime !== "any") ||
    (values.fileSize !== undefined && values.fileSize !== "any") ||
    values.fileTypes.length > 0 ||
    (active === "cloud" && values.sources.length > 0)
  );
}

// A filter change searches only once a custom range has both bounds.
export function filtersComplete(values: FilterValues): boolean {
  return values.modifiedTime !== "custom" || (values.customStartMs !== undefined && values.customEndMs !== undefined);
}
