// The search box: one row that grows with its text, Enter submitting instead of breaking the
// line, and an input method's candidate confirmation never taken for a submit.
import { useEffect, useRef, type ChangeEvent, type KeyboardEvent } from "react";
import { Search } from "lucide-react";
import { cn } from "@/lib/utils";

export const RESIZE_DELAY_MS = 100;
export const LINE_PX = 24;
export const MAX_HEIGHT_PX = 240;
// A first line wider than this takes a second line of its own.
export const WIDE_LINE_PX = 470;

export interface AutoResizeTextareaProps {
  value: string;
  onChange: (value: string) => void;
  onSubmit: () => void;
  submitOnEnter: boolean;
  compact?: boolean;
  placeholder?: string;
  ariaLabel?: string;
  className?: string;
}

export function linesFor(firstLineWidth: number, scrollHeight: number): number {
  return 1 + (firstLineWidth > WIDE_LINE_PX ? 1 : 0) + Math.max(0, Math.floor((scrollHeight - LINE_PX) / LINE_PX));
}

export function AutoResizeTextarea({
  value,
  onChange,
  onSubmit,
  submitOnEnter,
  compact = false,
  placeholder,
  ariaLabel,
  className,
}: AutoResizeTextareaProps) {
  const box = useRef<HTMLTextAreaElement>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const composing = useRef(false);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const timer = setTimeout(() => {
      const area = box.current;
      const measure = probe.current;
      if (!area || !measure) {
        return;
      }
      const before = area.style.height;
      area.style.height = "auto";
      measure.textContent = value.split("\n", 1)[0];
      const height = `${Math.min(LINE_PX * linesFor(measure.offsetWidth, area.scrollHeight), MAX_HEIGHT_PX)}px`;
      area.style.height = height === before ? before : height;
    }, RESIZE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [value]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (composing.current || event.nativeEvent.isComposing) {
      return;
    }
    if (event.key === "Enter") {
      event.preventDefault();
      if (submitOnEnter) {
        onSubmit();
      }
    }
  };

  const font = compact ? "text-base leading-6 min-h-6" : "text-lg font-light leading-10 min-h-10";
  return (
    <div className={cn("relative flex w-full items-start gap-3", className)}>
      <Search className={cn("shrink-0 text-gray-400", compact ? "mt-0.5 size-5" : "mt-1.5 size-7")} aria-hidden />
      <textarea
        ref={box}
        rows={1}
        value={value}
        placeholder={placeholder}
        aria-label={ariaLabel}
        spellCheck={false}
        autoCapitalize="off"
        autoComplete="off"
        autoCorrect="off"
        onChange={(event: ChangeEvent<HTMLTextAreaElement>) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
        onCompositionStart={() => {
          composing.current = true;
        }}
        onCompositionEnd={() => {
          // The Enter that confirms a candidate may arrive just after the composition ends.
          setTimeout(() => {
            composing.current = false;
          }, 0);
        }}
        className={cn(
          "custom-scrollbar max-h-[13.5rem] w-full resize-none overflow-y-auto border-0 bg-transparent text-white outline-none placeholder:text-gray-500",
          font,
        )}
      />
      <span ref={probe} aria-hidden className={cn("pointer-events-none invisible absolute top-0 left-0 whitespace-pre", font)} />
    </div>
  );
}
