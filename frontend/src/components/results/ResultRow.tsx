import { memo, type MouseEvent } from "react";
import { Globe, HardDrive } from "lucide-react";
import { DRIVE_ICON, DROPBOX_ICON } from "@/lib/sourceIcon";
import { Highlighted } from "./Highlighted";
import { formatDate, formatSize, sanitizeSnippet, typeLabel } from "./resultFormat";
import type { ResultItem } from "@/search/resultItem";

export interface ResultRowProps {
  item: ResultItem;
  tokenized: string;
  onOpen: (item: ResultItem) => void;
  onMenu: (item: ResultItem, event: MouseEvent) => void;
}

function RowIcon({ item }: { item: ResultItem }) {
  if (item.source === "local") {
    return <HardDrive className="size-4 text-gray-400" aria-hidden />;
  }
  if (item.sourceType === 10) {
    return <img src={DRIVE_ICON} alt={item.sourceTypeName || "Drive"} className="size-4" />;
  }
  if (item.sourceType === 11) {
    return <img src={DROPBOX_ICON} alt={item.sourceTypeName || "Dropbox"} className="size-4" />;
  }
  return <Globe className="size-4 text-gray-400" aria-hidden />;
}

function Snippet({ item, tokenized }: { item: ResultItem; tokenized: string }) {
  const className = "mt-2 line-clamp-3 break-words text-xs leading-relaxed text-gray-400";
  if (item.source === "api") {
    return (
      <div
        data-testid="result-snippet"
        className={`api_content_snippet ${className}`}
        dangerouslySetInnerHTML={{ __html: sanitizeSnippet(item.content_snippet ?? "") }}
      />
    );
  }
  return (
    <div data-testid="result-snippet" className={className}>
      <Highlighted text={item.content_snippet ?? ""} tokenized={tokenized} />
    </div>
  );
}

// One result: its icon, the name with the hits marked, the details and the snippet. The class
// `file-row` lets a right-click through the page's context-menu guard.
export const ResultRow = memo(function ResultRow({ item, tokenized, onOpen, onMenu }: ResultRowProps) {
  const size = formatSize(item.size, item.is_dir);
  return (
    <div
      className="file-row flex cursor-pointer gap-3 p-4 hover:bg-[#222]"
      data-testid="result-row"
      data-path={item.path}
      onClick={() => onOpen(item)}
      onContextMenu={(event) => onMenu(item, event)}
    >
      <div className="flex w-4 shrink-0 justify-center pt-0.5">
        <RowIcon item={item} />
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-semibold text-gray-100" data-testid="result-name">
          <Highlighted text={item.name} tokenized={tokenized} />
        </div>
        <div className="mt-1 flex flex-wrap items-center gap-x-4 text-xs text-gray-400" data-testid="result-details">
          <span data-testid="result-type">{typeLabel(item.name, item.path, item.is_dir)}</span>
          <span data-testid="result-date">{formatDate(item.mod_at)}</span>
          {size && <span data-testid="result-size">{size}</span>}
          <span className="max-w-[100ch] truncate" title={item.path}>
            {item.path}
          </span>
          {item.source === "api" && item.sourceTypeName && (
            <span className="rounded bg-gray-700 px-1.5 py-0.5 text-[10px] text-gray-300">{item.sourceTypeName}</span>
          )}
        </div>
        {item.content_snippet && <Snippet item={item} tokenized={tokenized} />}
      </div>
    </div>
  );
});
