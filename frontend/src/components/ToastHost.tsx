import { Toast } from "./Toast";
import { useToastStore } from "@/stores/toastStore";

export function ToastHost() {
  const { message, type, isVisible, duration, hideToast } = useToastStore();
  return <Toast message={message} type={type} isVisible={isVisible} duration={duration} onClose={hideToast} />;
}
