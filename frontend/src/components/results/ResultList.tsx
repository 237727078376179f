import type { ResultItem } from "@/search/resultItem";

export interface ResultListProps {
  data: ResultItem[];
  tokenized: string;
  page: number;
  pageSize: number;
  total: number;
  activeDataSource: "cloud" | "local";
  onPageChange: (page: number) => void;
}

// The rows of the active tab, plainly listed, with a next-page button.
export function ResultList({ data, page, pageSize, total, onPageChange }: ResultListProps) {
  const pages = Math.max(1, Math.ceil(total / pageSize));
  return (
    <div data-testid="result-list" className="flex-1 overflow-y-auto px-4">
      <ul>
        {data.map((item) => (
          <li key={item.id} className="file-row py-1 text-sm" title={item.path}>
            {item.name}
          </li>
        ))}
      </ul>
      <div className="flex items-center gap-2 py-2 text-xs">
        <span data-testid="result-page">{page}</span>
        <button type="button" aria-label="Go to next page" disabled={page >= pages} onClick={() => onPageChange(page + 1)}>
          Next
        </button>
      </div>
    </div>
  );
}

export default ResultList;
