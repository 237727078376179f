import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Check, ChevronDown, X } from "lucide-react";
import { cn } from "@/lib/utils";

export interface MultiSelectOption {
  value: string;
  label: string;
}

export interface MultiSelectProps {
  value: string[];
  onChange: (value: string[]) => void;
  options: MultiSelectOption[];
  placeholder?: string;
  className?: string;
  buttonClassName?: string;
  dropdownClassName?: string;
  maxInlineLabels?: number;
  size?: "default" | "sm";
}

// A list picker whose selection is always the caller's `value`.
export function MultiSelect({
  value,
  onChange,
  options,
  placeholder,
  className,
  buttonClassName,
  dropdownClassName,
  maxInlineLabels = 2,
  size = "default",
}: MultiSelectProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) {
      return;
    }
    const onPointerDown = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) {
        setOpen(false);
      }
    };
    document.addEventListener("mousedown", onPointerDown);
    return () => document.removeEventListener("mousedown", onPointerDown);
  }, [open]);

  const labels = value
    .map((selected) => options.find((option) => option.value === selected)?.label ?? selected)
    .filter((label) => label !== "");
  let shown: string;
  if (value.length === 0) {
    shown = placeholder ?? t("common.select");
  } else if (labels.length <= maxInlineLabels) {
    shown = labels.join("、");
  } else {
    shown = t("common.selected", { count: labels.length });
  }

  const toggle = (option: string) =>
    onChange(value.includes(option) ? value.filter((v) => v !== option) : [...value, option]);

  return (
    <div ref={root} className={cn("relative w-full", className)}>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
        className={cn(
          "flex w-full items-center justify-between gap-2 rounded-md border border-input bg-transparent px-3 text-sm",
          size === "default" ? "h-9" : "h-8",
          buttonClassName,
        )}
      >
        <span className={cn("truncate", value.length === 0 && "text-muted-foreground")}>{shown}</span>
        <ChevronDown className="h-4 w-4 shrink-0 opacity-50" />
      </button>
      {open && (
        <div
          role="listbox"
          aria-multiselectable
          className={cn("absolute left-0 z-50 mt-1 w-[220px] rounded-md border bg-popover p-1 text-popover-foreground shadow-md", dropdownClassName)}
        >
          <div className="flex items-center justify-between px-2 py-1">
            <button type="button" className="text-xs text-blue-primary hover:underline" onClick={() => onChange([])}>
              {t("common.clear")}
            </button>
            <button type="button" aria-label="Close" className="text-muted-foreground hover:text-foreground" onClick={() => setOpen(false)}>
              <X className="h-4 w-4" />
            </button>
          </div>
          <div className="custom-scrollbar max-h-64 overflow-y-auto">
            {options.map((option) => {
              const selected = value.includes(option.value);
              return (
                <label key={option.value} role="option" aria-selected={selected} className="flex cursor-pointer items-center gap-2 rounded-sm px-2 py-1.5 text-sm hover:bg-accent">
                  <input type="checkbox" checked={selected} onChange={() => toggle(option.value)} className="accent-blue-primary" />
                  <span className="flex-1 truncate">{option.label}</span>
                  {selected && <Check className="h-4 w-4 text-blue-primary" />}
                </label>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
