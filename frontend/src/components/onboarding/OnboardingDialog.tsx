import { useEffect, useRef, useState } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";

export const ONBOARDING_SHOWN_KEY = "vorlix-onboarding-shown";

export const ONBOARDING_STEPS = [
  { title: "onboarding.step1.title", description: "onboarding.step1.description", video: "/tutorial/tut01.mp4" },
  { title: "onboarding.step2.title", description: "onboarding.step2.description", video: "/tutorial/tut02.mp4" },
] as const;

export interface OnboardingDialogProps {
  open: boolean;
  onClose: () => void;
}

// React sets `muted` as a property only; the attribute makes the autoplay policy of every web
// view see a muted video before the first frame.
function TutorialVideo({ src }: { src: string }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    video.current?.setAttribute("muted", "");
  }, []);
  return (
    <video
      ref={video}
      src={src}
      autoPlay
      muted
      loop
      playsInline
      data-testid="onboarding-video"
      className="max-h-[600px] w-full rounded-lg object-contain"
    />
  );
}

// The two-step guide with a looping tutorial video per step. Only its own buttons close it.
export function OnboardingDialog({ open, onClose }: OnboardingDialogProps) {
  const { t } = useTranslation();
  const [step, setStep] = useState(0);
  const [wasOpen, setWasOpen] = useState(open);
  // Every opening starts at the first step, before anything of the last visit is drawn.
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setStep(0);
    }
  }
  const close = () => {
    localStorage.setItem(ONBOARDING_SHOWN_KEY, "true");
    onClose();
  };
  const current = ONBOARDING_STEPS[step];
  const last = step === ONBOARDING_STEPS.length - 1;
  return (
    <Dialog.Root open={open}>
      <Dialog.Portal>
        <Dialog.Overlay
          data-testid="onboarding-overlay"
          className="fixed inset-0 z-[2000] flex items-center justify-center bg-black/70 backdrop-blur-sm transition-opacity duration-300 starting:opacity-0"
        >
          <Dialog.Content
            data-testid="onboarding-dialog"
            onEscapeKeyDown={(event) => event.preventDefault()}
            onPointerDownOutside={(event) => event.preventDefault()}
            onInteractOutside={(event) => event.preventDefault()}
            className="relative flex h-[80vh] w-[90vw] max-w-[72rem] overflow-hidden rounded-2xl bg-[#1b1d28] shadow-2xl transition-transform duration-300 outline-none starting:scale-95"
          >
            <div className="flex min-w-0 flex-1 items-center justify-center bg-[#1a1d26] p-8">
              <TutorialVideo key={current.video} src={current.video} />
            </div>
            <div className="flex w-[480px] shrink-0 flex-col p-12">
              <div className="flex gap-4" data-testid="onboarding-dots">
                {ONBOARDING_STEPS.map((entry, i) => (
                  <span
                    key={entry.video}
                    data-current={i === step || undefined}
                    className={cn(
                      "size-3 rounded-full",
                      i === step && "bg-blue-500 shadow-[0_0_8px_rgba(59,130,246,0.8)]",
                      i < step && "bg-blue-500/50",
                      i > step && "bg-gray-600",
                    )}
                  />
                ))}
              </div>
              <div key={step} className="mt-10 transition-all duration-300 starting:translate-x-6 starting:opacity-0">
                <Dialog.Title className="text-3xl font-bold text-white">{t(current.title)}</Dialog.Title>
                <Dialog.Description className="mt-4 text-sm leading-relaxed text-[#b2b5c7]">
                  {t(current.description)}
                </Dialog.Description>
              </div>
              <div className="mt-auto flex justify-end gap-3">
                <Button
                  variant="ghost"
                  disabled={step === 0}
                  className={cn(step === 0 && "invisible")}
                  onClick={() => setStep((s) => Math.max(0, s - 1))}
                >
                  {t("common.back")}
                </Button>
                <Button variant="blue" onClick={() => (last ? close() : setStep((s) => s + 1))}>
                  {t(last ? "common.start" : "common.next")}
                </Button>
              </div>
            </div>
            <button
              type="button"
              aria-label="Close"
              onClick={close}
              className="absolute top-4 right-4 flex size-8 items-center justify-center rounded-full bg-white/10 text-gray-300 hover:bg-white/20"
            >
              <X className="size-4" />
            </button>
          </Dialog.Content>
        </Dialog.Overlay>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export default OnboardingDialog;
