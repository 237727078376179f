import { useTranslation } from "react-i18next";
import { cn } from "@/lib/utils";

export interface LocalIndexStatusProps {
  percent: number;
  totalFiles: number;
  indexedFiles: number;
  className?: string;
}

// The counter of indexed local files: the walk's count while it runs, the index's size after.
export function LocalIndexStatus({ percent, totalFiles, indexedFiles, className }: LocalIndexStatusProps) {
  const { t } = useTranslation();
  const count = percent >= 100 ? totalFiles : indexedFiles;
  return (
    <div className={cn("flex w-full justify-end pr-4 pb-2", className)}>
      <div className="rounded-md bg-[#1a1a1a] px-3 py-1 text-xs text-gray-400" data-testid="local-index-status">
        {t("search.indexStatus.indexed")}: {count.toLocaleString()} {t("search.indexStatus.localFiles")}
      </div>
    </div>
  );
}
