// The one toast of a document, and a notifier that any script (not only components) can use.
import { create } from "zustand";

export type ToastType = "success" | "error" | (string & {});

export interface ToastState {
  message: string;
  type: ToastType;
  isVisible: boolean;
  duration: number;
  showToast(message: string, type?: ToastType, duration?: number): void;
  hideToast(): void;
}

export const DEFAULT_TOAST_DURATION = 3000;

export const useToastStore = create<ToastState>()((set) => ({
  message: "",
  type: "success",
  isVisible: false,
  duration: DEFAULT_TOAST_DURATION,
  showToast: (message, type = "success", duration = DEFAULT_TOAST_DURATION) =>
    set({ message, type, duration, isVisible: true }),
  hideToast: () => set({ isVisible: false }),
}));

export const toast = {
  success(message: string, duration = DEFAULT_TOAST_DURATION) {
    useToastStore.getState().showToast(message, "success", duration);
  },
  error(message: string, duration = DEFAULT_TOAST_DURATION) {
    useToastStore.getState().showToast(message, "error", duration);
  },
};
