import { useEffect, useRef } from "react";
import { CheckCircle, XCircle } from "lucide-react";
import { cn } from "@/lib/utils";
import { DEFAULT_TOAST_DURATION, type ToastType } from "@/stores/toastStore";

export interface ToastProps {
  message: string;
  type: ToastType;
  isVisible: boolean;
  onClose: () => void;
  duration?: number;
}

export function Toast({ message, type, isVisible, onClose, duration = DEFAULT_TOAST_DURATION }: ToastProps) {
  const close = useRef(onClose);
  close.current = onClose;
  // Restarted only by a change of visibility or duration: a new message shown while visible
  // takes over the running timer instead of extending it.
  useEffect(() => {
    if (!isVisible) {
      return;
    }
    const timer = setTimeout(() => close.current(), duration);
    return () => clearTimeout(timer);
  }, [isVisible, duration]);

  if (!isVisible) {
    return null;
  }
  const success = type === "success";
  const Icon = success ? CheckCircle : XCircle;
  return (
    <div
      role="status"
      data-toast-type={success ? "success" : "error"}
      className={cn(
        "fixed top-4 right-4 z-[1000] flex max-w-sm items-center gap-2 rounded-lg px-4 py-3 text-white shadow-lg",
        success ? "bg-[oklch(62.7%_.194_149.214)]" : "bg-[oklch(57.7%_.245_27.325)]",
      )}
    >
      <Icon className="h-5 w-5 shrink-0" aria-hidden />
      <span className="text-sm">{message}</span>
      <button type="button" aria-label="Close" className="ml-2 text-lg leading-none" onClick={onClose}>
        ×
      </button>
    </div>
  );
}
