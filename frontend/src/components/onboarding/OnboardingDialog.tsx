export interface OnboardingDialogProps {
  open: boolean;
  onClose: () => void;
}

// The help dialog: shown while open, closed by its one button.
export function OnboardingDialog({ open, onClose }: OnboardingDialogProps) {
  if (!open) {
    return null;
  }
  return (
    <div role="dialog" data-testid="onboarding-dialog" className="fixed inset-0 z-50 flex items-center justify-center bg-black/70">
      <button type="button" aria-label="Close" onClick={onClose}>
        ×
      </button>
    </div>
  );
}

export default OnboardingDialog;
