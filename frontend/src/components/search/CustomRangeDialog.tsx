// The custom modification-time range: two local date-times of minute precision.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import * as Dialog from "@radix-ui/react-dialog";
import { Button } from "@/components/ui/button";

export interface CustomRangeDialogProps {
  open: boolean;
  startMs?: number;
  endMs?: number;
  onConfirm: (startMs: number, endMs: number) => void;
  onCancel: () => void;
}

const pad = (n: number) => String(n).padStart(2, "0");

// The input's own local form: date, T, hours and minutes.
export function toLocalInput(ms?: number): string {
  if (ms === undefined) {
    return "";
  }
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// Epoch ms of a local date-time text, or undefined when it is not one.
export function fromLocalInput(text: string): number | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(text);
  if (!match) {
    return undefined;
  }
  const [year, month, day, hours, minutes] = match.slice(1).map(Number);
  const date = new Date(year, month - 1, day, hours, minutes);
  return date.getMonth() === month - 1 && date.getDate() === day ? date.getTime() : undefined;
}

export function CustomRangeDialog({ open, startMs, endMs, onConfirm, onCancel }: CustomRangeDialogProps) {
  const { t } = useTranslation();
  const [start, setStart] = useState(() => toLocalInput(startMs));
  const [end, setEnd] = useState(() => toLocalInput(endMs));

  useEffect(() => {
    if (open) {
      setStart(toLocalInput(startMs));
      setEnd(toLocalInput(endMs));
    }
  }, [open, startMs, endMs]);

  const confirm = () => {
    const from = fromLocalInput(start);
    const to = fromLocalInput(end);
    if (from !== undefined && to !== undefined && from <= to) {
      onConfirm(from, to);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onCancel()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content
          aria-describedby={undefined}
          className="fixed top-1/2 left-1/2 z-50 w-[360px] -translate-x-1/2 -translate-y-1/2 rounded-lg bg-[#353845] p-5 text-white shadow-lg"
        >
          <Dialog.Title className="mb-4 text-base font-semibold">{t("search.filters.custom")}</Dialog.Title>
          <div className="flex flex-col gap-3 text-sm">
            <label className="flex flex-col gap-1">
              {t("common.start")}
              <input type="datetime-local" step={60} value={start} onChange={(e) => setStart(e.target.value)} className="rounded-md border border-input bg-transparent px-2 py-1 [color-scheme:dark]" />
            </label>
            <label className="flex flex-col gap-1">
              {t("common.end")}
              <input type="datetime-local" step={60} value={end} onChange={(e) => setEnd(e.target.value)} className="rounded-md border border-input bg-transparent px-2 py-1 [color-scheme:dark]" />
            </label>
          </div>
          <div className="mt-5 flex justify-end gap-2">
            <Button variant="ghost" size="sm" onClick={onCancel}>
              {t("common.cancel")}
            </Button>
            <Button variant="blue" size="sm" onClick={confirm}>
              {t("common.confirm")}
            </Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
