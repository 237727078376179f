// The local search through the native index and the cloud search through the account service.
import { invoke } from "@/lib/bridge";
import { request } from "./remoteApi";

export interface FileView {
  abs_path: string;
  name: string;
  created_at: number;
  mod_at: number;
  size: number;
  is_dir: boolean;
  content_snippet: string | null;
}

export interface PaginatedSearchResult {
  page_no: number;
  page_size: number;
  total: number;
  rows: FileView[];
  tokenized: string;
}

export interface SearchFilters {
  modifiedTime?: { start?: number; end?: number };
  size?: { min?: number; max?: number };
  extensions?: string[];
  excludeExtensions?: string[];
  isDir?: boolean;
  sourceTypes?: number[];
}

export interface SearchOptions {
  filters?: SearchFilters;
  sort?: unknown;
}

export interface CloudSearchResult {
  pageNo: number;
  pageSize: number;
  total: number;
  rows: unknown[];
}

const joined = (list?: string[]) => (list && list.length > 0 ? list.join(" ") : undefined);
// The native side counts whole seconds; the page keeps milliseconds.
const seconds = (ms?: number) => (typeof ms === "number" ? Math.floor(ms / 1000) : undefined);

export function localSearchArgs(keyword: string, pageNo: number, pageSize: number, options: SearchOptions = {}) {
  const filters = options.filters ?? {};
  return {
    kw: keyword,
    pageNo,
    pageSize,
    isDirOpt: filters.isDir,
    extOpt: joined(filters.extensions),
    excludeExtOpt: joined(filters.excludeExtensions),
    modifiedTimeStart: seconds(filters.modifiedTime?.start),
    modifiedTimeEnd: seconds(filters.modifiedTime?.end),
    sizeMin: filters.size?.min,
    sizeMax: filters.size?.max,
  };
}

export function searchLocal(keyword: string, pageNo = 1, pageSize = 10, options: SearchOptions = {}) {
  return invoke<PaginatedSearchResult>("search_local_paginated", localSearchArgs(keyword, pageNo, pageSize, options));
}

export async function searchCloud(keyword: string, pageNo = 0, pageSize = 10, options: SearchOptions = {}): Promise<CloudSearchResult> {
  const body: Record<string, unknown> = { keyword, pageNo, pageSize };
  if (options.filters) {
    const { modifiedTime, size, extensions, excludeExtensions, sourceTypes, isDir } = options.filters;
    body.filters = { modifiedTime, size, extensions, excludeExtensions, sourceTypes, isDir };
  }
  if (options.sort) {
    body.sort = options.sort;
  }
  try {
    const reply = await request<CloudSearchResult>("POST", "/supersearch/searchByKeyword", body);
    console.log("API搜索结果:", reply);
    return reply;
  } catch (error) {
    console.error("API搜索失败:", error);
    return { pageNo, pageSize, total: 0, rows: [] };
  }
}

export const showMainWindow = () => invoke("show_main_window");

export interface WalkMatrix {
  percent: number;
  total_files: number;
  indexed_files?: number;
}

export const walkMetrics = () => invoke<WalkMatrix>("walk_metrics");
