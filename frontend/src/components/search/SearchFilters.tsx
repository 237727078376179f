// The filter bar of the results state: modified time (with a custom range), size, file types,
// source, and a reset link while something is chosen.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { X } from "lucide-react";
import { MultiSelect } from "@/components/MultiSelect";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { cn } from "@/lib/utils";
import type { SupportedType } from "@/search/resultItem";
import {
  EMPTY_FILTERS,
  hasChosenFilter,
  nextFileTypes,
  type DataSourceId,
  type FileSize,
  type FileType,
  type FilterValues,
  type ModifiedTime,
} from "@/search/filters";
import { CustomRangeDialog } from "./CustomRangeDialog";

export interface SearchFiltersProps {
  value: FilterValues;
  onChange: (value: FilterValues) => void;
  supportedTypes: SupportedType[];
  activeDataSource: DataSourceId;
  onDataSourceChange: (id: DataSourceId) => void;
}

const TIMES: [ModifiedTime, string][] = [
  ["any", "search.filters.any"],
  ["1d", "search.filters.last1d"],
  ["7d", "search.filters.last7d"],
  ["30d", "search.filters.last30d"],
  ["90d", "search.filters.last90d"],
  ["1y", "search.filters.last1y"],
  ["custom", "search.filters.custom"],
];

const SIZES: [FileSize, string][] = [
  ["any", "search.filters.sizeAny"],
  ["<1m", "search.filters.sizeLt1m"],
  ["1-10m", "search.filters.size1to10m"],
  ["10-100m", "search.filters.size10to100m"],
  [">100m", "search.filters.sizeGt100m"],
];

const TYPES: [FileType, string][] = [
  ["folder", "search.filters.typeFolder"],
  ["image", "search.filters.typeImage"],
  ["doc", "search.filters.typeDoc"],
  ["video", "search.filters.typeVideo"],
  ["sheet", "search.filters.typeSheet"],
  ["slide", "search.filters.typeSlide"],
  ["audio", "search.filters.typeAudio"],
  ["other", "search.filters.typeOther"],
];

interface FilterSelectProps {
  label: string;
  width: string;
  value: string | undefined;
  clearable: boolean;
  onValueChange: (value: string) => void;
  onClear: () => void;
  children: ReactNode;
}

// A select with a small clear button inside it while a value stands.
function FilterSelect({ label, width, value, clearable, onValueChange, onClear, children }: FilterSelectProps) {
  const { t } = useTranslation();
  return (
    <div className={cn("relative", width)}>
      <Select value={value ?? ""} onValueChange={onValueChange}>
        <SelectTrigger aria-label={label} className={cn("h-8 w-full text-xs", clearable && "pr-8")}>
          <SelectValue placeholder={label} />
        </SelectTrigger>
        <SelectContent>{children}</SelectContent>
      </Select>
      {clearable && (
        <button
          type="button"
          aria-label={t("common.clear")}
          onPointerDown={(event) => event.stopPropagation()}
          onClick={onClear}
          className="absolute top-1/2 right-7 -translate-y-1/2 rounded-sm p-0.5 text-gray-400 hover:text-white"
        >
          <X className="size-3" />
        </button>
      )}
    </div>
  );
}

export function SearchFilters({ value, onChange, supportedTypes, activeDataSource, onDataSourceChange }: SearchFiltersProps) {
  const { t } = useTranslation();
  const [customOpen, setCustomOpen] = useState(false);
  const update = (patch: Partial<FilterValues>) => onChange({ ...value, ...patch });

  const chooseTime = (next: string) => {
    if (next === "custom") {
      update({ modifiedTime: "custom" });
      setCustomOpen(true);
    } else {
      update({ modifiedTime: next as ModifiedTime, customStartMs: undefined, customEndMs: undefined });
    }
  };

  const chooseSource = (next: string) => {
    onDataSourceChange(next === "local" ? "local" : "cloud");
    update({ sources: [next] });
  };

  return (
    <div data-testid="search-filters" className="mx-4 mt-3 flex flex-wrap items-center gap-3">
      <FilterSelect
        label={t("search.filters.modifiedTime")}
        width="w-[150px]"
        value={value.modifiedTime}
        clearable={value.modifiedTime !== undefined && value.modifiedTime !== "any"}
        onValueChange={chooseTime}
        onClear={() => update({ modifiedTime: "any", customStartMs: undefined, customEndMs: undefined })}
      >
        {TIMES.map(([option, key]) => (
          <SelectItem key={option} value={option}>
            {t(key)}
          </SelectItem>
        ))}
      </FilterSelect>
      <CustomRangeDialog
        open={customOpen}
        startMs={value.customStartMs}
        endMs={value.customEndMs}
        onConfirm={(customStartMs, customEndMs) => {
          update({ customStartMs, customEndMs });
          setCustomOpen(false);
        }}
        onCancel={() => {
          setCustomOpen(false);
          if (value.customStartMs === undefined || value.customEndMs === undefined) {
            update({ modifiedTime: "any" });
          }
        }}
      />
      <FilterSelect
        label={t("search.filters.fileSize")}
        width="w-[130px]"
        value={value.fileSize}
        clearable={value.fileSize !== undefined && value.fileSize !== "any"}
        onValueChange={(next) => update({ fileSize: next as FileSize })}
        onClear={() => update({ fileSize: "any" })}
      >
        {SIZES.map(([option, key]) => (
          <SelectItem key={option} value={option}>
            {t(key)}
          </SelectItem>
        ))}
      </FilterSelect>
      <div data-testid="file-type-filter" className="w-[180px]">
        <MultiSelect
          size="sm"
          value={value.fileTypes}
          onChange={(next) => update({ fileTypes: nextFileTypes(value.fileTypes, next as FileType[]) })}
          options={TYPES.map(([option, key]) => ({ value: option, label: t(key) }))}
          placeholder={t("search.filters.fileType")}
          buttonClassName="text-xs"
        />
      </div>
      <FilterSelect
        label={t("search.filters.source")}
        width="w-[180px]"
        value={value.sources[0]}
        clearable={value.sources.length > 0}
        onValueChange={chooseSource}
        onClear={() => update({ sources: [] })}
      >
        {supportedTypes.map((entry) => (
          <SelectItem key={entry.type} value={String(entry.type)}>
            {entry.name}
          </SelectItem>
        ))}
        <SelectItem value="local">{t("search.filters.sourceLocal")}</SelectItem>
      </FilterSelect>
      {hasChosenFilter(value, activeDataSource) && (
        <button
          type="button"
          onClick={() => onChange({ ...EMPTY_FILTERS })}
          className="ml-auto text-xs text-blue-primary hover:underline"
        >
          {t("search.filters.reset")}
        </button>
      )}
    </div>
  );
}
