// What the settings page hands to each of its tabs: the page's own toast, and for the profile
// tab the page's sign-out.
export type ToastKind = "success" | "error";

export type ShowToast = (message: string, kind?: ToastKind) => void;

export interface ProfileTabProps {
  onLogout: () => void;
  showToast: ShowToast;
}

export interface BindingsTabProps {
  showToast: ShowToast;
}
