import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import { useTranslation } from "react-i18next";
import { CheckCircle, Lock, Mail } from "lucide-react";
import { checkConfirmation, checkEmail, checkNewPassword, CODE_RULE } from "@/lib/authRules";
import * as boxes from "@/lib/codeBoxes";
import { authClient } from "@/services/authClient";
import { EnvelopeError } from "@/services/envelope";
import { ErrorBox, Field, FieldMessage, FormHeader, LinkButton, PasswordField, SubmitButton } from "./parts";

export type ResetStep = "email" | "verify_code" | "reset_password" | "success";
export const CODE_EXPIRED = "2059";

// A failed envelope carries the service's text; anything else gets the step's own text.
function shown(failure: unknown, fallbackKey: string, t: (key: string) => string): string {
  return failure instanceof EnvelopeError ? failure.message : t(fallbackKey);
}

export function PasswordResetFlow({ onLogin }: { onLogin(): void }) {
  const { t } = useTranslation();
  const [step, setStep] = useState<ResetStep>("email");
  const [email, setEmail] = useState("");
  const [digits, setDigits] = useState<boxes.Digits>(boxes.emptyDigits());
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [messages, setMessages] = useState<Record<string, string | null>>({});
  const refs = useRef<(HTMLInputElement | null)[]>([]);

  const focusBox = (index: number | null) => {
    if (index !== null) refs.current[index]?.focus();
  };

  useEffect(() => {
    if (step === "verify_code") focusBox(boxes.focusTarget(digits));
    // Only on entering the step.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step]);

  const run = async (action: () => Promise<void>, fallbackKey: string, onFailure?: (failure: unknown) => boolean) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      if (!onFailure?.(failure)) setError(shown(failure, fallbackKey, t));
    } finally {
      setBusy(false);
    }
  };

  const sendCode = () =>
    run(async () => {
      await authClient.sendForgotPasswordCode({ email });
      setStep("verify_code");
    }, "auth.sendCodeFailed");

  const submitEmail = (event: FormEvent) => {
    event.preventDefault();
    const message = checkEmail(email);
    setMessages({ email: message });
    if (!message) void sendCode();
  };

  const resend = () =>
    run(() => authClient.sendForgotPasswordCode({ email }), "auth.sendCodeFailed");

  const submitCode = (event: FormEvent) => {
    event.preventDefault();
    const code = digits.join("");
    const message = !code ? "auth.verificationCodeRequired" : CODE_RULE.test(code) ? null : "auth.verificationCodeInvalid";
    setMessages({ code: message });
    if (message) return;
    void run(async () => {
      await authClient.verifyForgotPasswordCode({ email, verificationCode: code });
      setStep("reset_password");
    }, "auth.verificationCodeError");
  };

  const submitPassword = (event: FormEvent) => {
    event.preventDefault();
    const passwordMessage = checkNewPassword(password);
    const confirmMessage = passwordMessage ? null : checkConfirmation(password, confirm);
    setMessages({ password: passwordMessage, confirm: confirmMessage });
    if (passwordMessage || confirmMessage) return;
    void run(
      async () => {
        await authClient.resetPasswordWithCode({
          email,
          verificationCode: digits.join(""),
          newPassword: password,
          confirmPassword: confirm,
        });
        setStep("success");
      },
      "auth.resetPasswordFailed",
      (failure) => {
        if (failure instanceof EnvelopeError && failure.bizCode === CODE_EXPIRED) {
          setDigits(boxes.emptyDigits());
          setStep("email");
          setError(t("auth.codeExpired"));
          return true;
        }
        return false;
      },
    );
  };

  const editDigits = (step: boxes.Step | null) => {
    if (!step) return;
    // Drawn at once, so that the next key, which may follow before any frame, meets the new
    // digits and the new focus.
    flushSync(() => {
      setDigits(step.digits);
      setMessages({});
      setError(null);
    });
    focusBox(step.focus);
  };

  const onKey = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace") {
      event.preventDefault();
      editDigits(boxes.backspace(digits, index));
    } else if (event.key === "ArrowLeft") {
      event.preventDefault();
      focusBox(Math.max(index - 1, 0));
    } else if (event.key === "ArrowRight") {
      event.preventDefault();
      focusBox(boxes.arrowRight(digits, index));
    }
  };

  if (step === "success") {
    return (
      <div className="space-y-4" data-step="success">
        <FormHeader icon={<CheckCircle size={40} />} title={t("auth.passwordResetSuccess")} subtitle={t("auth.passwordResetSuccessDesc")} />
        <button type="button" onClick={onLogin}
          className="h-10 w-full rounded-md bg-blue-600 text-sm font-medium text-white hover:bg-blue-500">
          {t("auth.backToLoginAfterReset")}
        </button>
      </div>
    );
  }

  if (step === "verify_code") {
    return (
      <form onSubmit={submitCode} noValidate className="space-y-4" data-step="verify_code">
        <FormHeader icon={<Mail size={40} />} title={t("auth.verifyCode")} subtitle={t("auth.verifyCodeDescription")} />
        <p className="text-center text-xs text-gray-400">{t("auth.verificationCodeSent")}</p>
        <div className="flex justify-center gap-2">
          {digits.map((digit, index) => (
            <input
              key={index}
              ref={(element) => {
                refs.current[index] = element;
              }}
              aria-label={`Verification digit ${index + 1}`}
              inputMode="numeric"
              autoComplete="one-time-code"
              value={digit}
              disabled={busy}
              onChange={(e) => editDigits(boxes.typeInto(digits, index, e.target.value.replace(digit, "") || e.target.value))}
              onKeyDown={(e) => onKey(index, e)}
              onPaste={(e) => {
                e.preventDefault();
                editDigits(boxes.paste(digits, e.clipboardData.getData("text")));
              }}
              onMouseDown={(e) => {
                const target = boxes.focusFor(digits, index);
                if (target !== null) {
                  e.preventDefault();
                  focusBox(target);
                }
              }}
              onFocus={() => focusBox(boxes.focusFor(digits, index))}
              className="h-12 w-10 rounded-md border border-gray-600 bg-[#363A47] text-center text-lg text-white outline-none focus:border-blue-400"
            />
          ))}
        </div>
        <FieldMessage message={messages.code} />
        <ErrorBox message={error} />
        <SubmitButton disabled={busy}>{busy ? t("common.loading") : t("common.confirm")}</SubmitButton>
        <div className="flex justify-between text-sm">
          <LinkButton onClick={() => setStep("email")} disabled={busy}>{t("common.back")}</LinkButton>
          <LinkButton onClick={() => void resend()} disabled={busy}>
            {busy ? t("auth.sending") : t("auth.resendVerificationCode")}
          </LinkButton>
        </div>
      </form>
    );
  }

  if (step === "reset_password") {
    return (
      <form onSubmit={submitPassword} className="space-y-4" data-step="reset_password">
        <FormHeader icon={<Lock size={40} />} title={t("auth.resetNewPassword")} subtitle={t("auth.resetNewPasswordDescription")} />
        <div>
          <label className="mb-1 block text-sm text-gray-300">{t("auth.newPassword")}</label>
          <PasswordField name="newPassword" autoComplete="new-password" placeholder={t("auth.passwordPlaceholder")}
            value={password} invalid={!!messages.password} disabled={busy}
            onChange={(e) => { setPassword(e.target.value); setMessages({ ...messages, password: null }); setError(null); }} />
          <FieldMessage message={messages.password} />
        </div>
        <div>
          <label className="mb-1 block text-sm text-gray-300">{t("auth.confirmNewPassword")}</label>
          <PasswordField name="confirmNewPassword" autoComplete="new-password" placeholder={t("auth.confirmPasswordPlaceholder")}
            value={confirm} invalid={!!messages.confirm} disabled={busy}
            onChange={(e) => { setConfirm(e.target.value); setMessages({ ...messages, confirm: null }); setError(null); }} />
          <FieldMessage message={messages.confirm} />
        </div>
        <ErrorBox message={error} />
        <SubmitButton disabled={busy}>{busy ? t("common.loading") : t("auth.setNewPassword")}</SubmitButton>
        <LinkButton onClick={() => setStep("verify_code")} disabled={busy}>{t("common.back")}</LinkButton>
      </form>
    );
  }

  return (
    <form onSubmit={submitEmail} className="space-y-4" data-step="email">
      <FormHeader title={t("auth.resetPassword")} subtitle={t("auth.forgotPasswordDescription")} />
      <div>
        <Field type="email" name="email" placeholder={t("auth.emailPlaceholder")} value={email}
          invalid={!!messages.email} disabled={busy}
          onChange={(e) => { setEmail(e.target.value); setMessages({}); setError(null); }} />
        <FieldMessage message={messages.email} />
      </div>
      <ErrorBox message={error} />
      <SubmitButton disabled={busy}>{busy ? t("auth.sending") : t("auth.sendCode")}</SubmitButton>
      <div className="text-center text-sm">
        <LinkButton onClick={onLogin} disabled={busy}>{t("auth.backToLogin")}</LinkButton>
      </div>
    </form>
  );
}
