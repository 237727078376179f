// The one row shape of the search page, for local and cloud results alike.
export interface ResultItem {
  id: string;
  name: string;
  path: string;
  // Plain text for a local row; for a cloud row, markup whose hits are `em` elements.
  content_snippet?: string | null;
  // Unix seconds; a cloud row carries them as decimal text.
  mod_at: number | string;
  // Bytes; a cloud row carries them as decimal text.
  size: number | string;
  is_dir: boolean;
  created_at: number | string;
  source: "local" | "api";
  sourceType?: number;
  sourceTypeName?: string;
  sourceId?: string;
  url?: string;
}
