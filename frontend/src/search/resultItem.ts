// The one row shape of both result tabs, and the cloud rows as the service sends them.
import type { FileView } from "@/services/search";

export type ResultSource = "local" | "api";

export interface ResultItem {
  id: string;
  name: string;
  path: string;
  content_snippet: string | null;
  mod_at: number | string;
  size: number | string;
  is_dir: boolean;
  created_at: number | string;
  source: ResultSource;
  sourceType?: number;
  sourceTypeName?: string;
  sourceId?: string;
  url?: string;
}

export interface CloudRow {
  name?: string;
  relativePath?: string;
  highlightContent?: string;
  content?: string;
  lastModified?: number;
  docSize?: number;
  size?: number;
  sourceType?: number;
  sourceTypeName?: string;
  sourceId?: string;
  docSourceId?: string;
  url?: string;
}

export interface SupportedType {
  type: number;
  name: string;
}

// Fills the fields a cloud row may carry under another name.
export function normaliseCloudRow(row: CloudRow, typeNames: Map<number, string>): CloudRow {
  return {
    ...row,
    sourceTypeName: row.sourceTypeName ?? (row.sourceType !== undefined ? typeNames.get(row.sourceType) : undefined),
    docSize: row.docSize ?? row.size,
    highlightContent: row.highlightContent ?? row.content,
    sourceId: row.sourceId ?? row.docSourceId,
  };
}

export function fromLocal(row: FileView): ResultItem {
  return {
    id: `local_${row.abs_path}`,
    name: row.name,
    path: row.abs_path,
    content_snippet: row.content_snippet,
    mod_at: row.mod_at,
    size: row.size,
    is_dir: row.is_dir,
    created_at: row.created_at,
    source: "local",
  };
}

export function fromCloud(row: CloudRow): ResultItem {
  const modified = String(Math.floor((row.lastModified ?? 0) / 1000));
  return {
    id: `api_${row.sourceId ?? ""}_${row.relativePath ?? ""}`,
    name: row.name ?? "",
    path: row.relativePath ?? "",
    content_snippet: row.highlightContent ?? null,
    mod_at: modified,
    size: String(row.docSize ?? 0),
    is_dir: false,
    created_at: modified,
    source: "api",
    sourceType: row.sourceType,
    sourceTypeName: row.sourceTypeName,
    sourceId: row.sourceId,
    url: row.url,
  };
}
