import {
  Pagination,
  PaginationContent,
  PaginationEllipsis,
  PaginationItem,
  PaginationLink,
  PaginationNext,
  PaginationPrevious,
} from "@/components/ui/pagination";
import { cn } from "@/lib/utils";
import { pageCount, pageItems } from "./resultFormat";

export interface ResultPagerProps {
  page: number;
  pageSize: number;
  total: number;
  onPageChange: (page: number) => void;
}

// The words beside the arrows need room: below 640 pixels only the chevrons show.
const ARROW = "[&>span]:hidden sm:[&>span]:inline";
const INERT = "pointer-events-none opacity-40";

// Previous, the page numbers (an ellipsis where some are left out) and Next.
export function ResultPager({ page, pageSize, total, onPageChange }: ResultPagerProps) {
  const pages = pageCount(total, pageSize);
  const go = (target: number) => {
    if (target >= 1 && target <= pages && target !== page) {
      onPageChange(target);
    }
  };
  return (
    <Pagination className="border-t border-gray-700 pt-3">
      <PaginationContent>
        <PaginationItem>
          <PaginationPrevious
            role="button"
            aria-disabled={page <= 1}
            className={cn(ARROW, page <= 1 && INERT)}
            onClick={() => go(page - 1)}
          />
        </PaginationItem>
        {pageItems(page, pages).map((item, i) => (
          <PaginationItem key={item === "ellipsis" ? `ellipsis-${i}` : item}>
            {item === "ellipsis" ? (
              <PaginationEllipsis />
            ) : (
              <PaginationLink role="button" isActive={item === page} onClick={() => go(item)}>
                {item}
              </PaginationLink>
            )}
          </PaginationItem>
        ))}
        <PaginationItem>
          <PaginationNext
            role="button"
            aria-disabled={page >= pages}
            className={cn(ARROW, page >= pages && INERT)}
            onClick={() => go(page + 1)}
          />
        </PaginationItem>
      </PaginationContent>
    </Pagination>
  );
}
