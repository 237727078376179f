import { useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { ResultContextMenu } from "@/components/ResultContextMenu";
import { copyPath, openFile, openFolder, openUrl } from "@/services/rowActions";
import { ResultPager } from "./ResultPager";
import { ResultRow } from "./ResultRow";
import type { ResultItem } from "@/search/resultItem";

export interface ResultListProps {
  data: ResultItem[];
  tokenized?: string;
  page: number;
  pageSize: number;
  total: number;
  activeDataSource: "cloud" | "local";
  onPageChange: (page: number) => void;
}

interface MenuState {
  x: number;
  y: number;
  path: string;
  is_dir: boolean;
  url?: string;
  source: ResultItem["source"];
  visible: boolean;
}

// A page change draws a search page's worth of rows (20) at once and any further ones a few a
// frame, so that no frame waits for all of them: 100 rows of long names and snippets take
// several frames.
const FIRST_ROWS = 20;
const MORE_ROWS = 20;

function nextFrame(callback: () => void): () => void {
  if (typeof requestAnimationFrame === "function") {
    const handle = requestAnimationFrame(callback);
    return () => cancelAnimationFrame(handle);
  }
  const handle = setTimeout(callback, 16);
  return () => clearTimeout(handle);
}

// The rows drawn so far of `data`, started again whenever other rows arrive. The page hands
// a new array at every redraw, so the rows are told apart by their ids, not by the array.
function useRowsDrawn(data: ResultItem[]): number {
  const rows = data.map((item) => item.id).join("\u0000");
  const [drawn, setDrawn] = useState({ rows, count: Math.min(FIRST_ROWS, data.length) });
  let count = drawn.count;
  if (drawn.rows !== rows) {
    count = Math.min(FIRST_ROWS, data.length);
    setDrawn({ rows, count });
  }
  const total = data.length;
  useEffect(() => {
    if (count >= total) {
      return;
    }
    return nextFrame(() =>
      setDrawn((current) => (current.rows === rows ? { rows, count: Math.min(total, current.count + MORE_ROWS) } : current)),
    );
  }, [rows, count, total]);
  return count;
}

const CLOSED: MenuState = { x: 0, y: 0, path: "", is_dir: false, source: "local", visible: false };

// A click on a row: a local folder opens in the file manager, a local file with its
// application, a cloud row at its address (a row without one does nothing).
function openRow(row: Pick<ResultItem, "source" | "path" | "is_dir" | "url">) {
  if (row.source === "api") {
    if (row.url) {
      void openUrl(row.url);
    }
  } else if (row.path) {
    void (row.is_dir ? openFolder(row.path) : openFile(row.path));
  }
}

function scrollToTop(list: HTMLElement, smooth: boolean) {
  if (typeof list.scrollTo === "function") {
    list.scrollTo({ top: 0, behavior: smooth ? "smooth" : "instant" });
  } else {
    list.scrollTop = 0;
  }
}

// The rows of the active tab, scrolling, with the pager under them and the row menu.
export function ResultList({ data, tokenized = "", page, pageSize, total, activeDataSource, onPageChange }: ResultListProps) {
  const list = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<MenuState>(CLOSED);
  const drawn = useRowsDrawn(data);
  const closeMenu = useCallback(() => setMenu((current) => (current.visible ? { ...current, visible: false } : current)), []);

  useEffect(() => {
    if (list.current) {
      scrollToTop(list.current, page !== 1);
    }
    closeMenu();
  }, [page, activeDataSource, closeMenu]);

  useEffect(() => {
    const element = list.current;
    if (!menu.visible || !element) {
      return;
    }
    element.addEventListener("scroll", closeMenu, { passive: true });
    return () => element.removeEventListener("scroll", closeMenu);
  }, [menu.visible, closeMenu]);

  const onMenu = useCallback((item: ResultItem, event: MouseEvent) => {
    event.preventDefault();
    setMenu({
      x: event.clientX,
      y: event.clientY,
      path: item.path,
      is_dir: item.is_dir,
      url: item.url,
      source: item.source,
      visible: true,
    });
  }, []);

  const local = menu.source === "local";
  return (
    <div className="flex h-full min-h-0 flex-1 flex-col" data-testid="result-list">
      <div ref={list} className="custom-scrollbar min-h-0 flex-1 divide-y divide-gray-700 overflow-y-auto">
        {data.slice(0, drawn).map((item) => (
          <ResultRow key={item.id} item={item} tokenized={tokenized} onOpen={openRow} onMenu={onMenu} />
        ))}
      </div>
      <div className="shrink-0 py-3">
        <ResultPager page={page} pageSize={pageSize} total={total} onPageChange={onPageChange} />
      </div>
      <ResultContextMenu
        x={menu.x}
        y={menu.y}
        isVisible={menu.visible}
        onClose={closeMenu}
        onOpenFile={() => openRow(menu)}
        onOpenFolder={local ? () => void openFolder(menu.path) : undefined}
        onCopyPath={local ? () => void copyPath(menu.path) : undefined}
      />
    </div>
  );
}

export default ResultList;
