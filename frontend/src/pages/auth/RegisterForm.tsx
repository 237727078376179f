import { useEffect, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Clock, Loader2 } from "lucide-react";
import {
  checkCode,
  checkConfirmation,
  checkEmail,
  checkName,
  checkNewPassword,
  EMAIL_RULE,
} from "@/lib/authRules";
import { authClient } from "@/services/authClient";
import { PRIVACY_URL, TERMS_URL } from "@/services/config";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import { toast } from "@/stores/toastStore";
import { ErrorBox, Field, FieldMessage, FormHeader, LinkButton, PasswordField, SubmitButton, failureText, openExternal } from "./parts";

export const CODE_COUNTDOWN_S = 60;

type Key = "email" | "code" | "name" | "password" | "confirm";
type Messages = Partial<Record<Key, string | null>>;

export function RegisterForm({ onLogin }: { onLogin(): void }) {
  const { t } = useTranslation();
  const register = useAuthSessionStore((s) => s.register);
  const busy = useAuthSessionStore((s) => s.isLoading);
  const error = useAuthSessionStore((s) => s.error);
  const clearError = useAuthSessionStore((s) => s.clearError);
  const [values, setValues] = useState<Record<Key, string>>({ email: "", code: "", name: "", password: "", confirm: "" });
  const [messages, setMessages] = useState<Messages>({});
  const [codeFailure, setCodeFailure] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [sentOnce, setSentOnce] = useState(false);
  const [countdown, setCountdown] = useState(0);

  useEffect(() => {
    if (countdown <= 0) return;
    const timer = setTimeout(() => setCountdown(countdown - 1), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);

  const edit = (key: Key, value: string) => {
    setValues({ ...values, [key]: value });
    setMessages({ ...messages, [key]: null, ...(key === "confirm" ? { password: null } : {}) });
    if (key === "code") setCodeFailure(null);
    clearError();
  };

  const sendCode = async () => {
    if (!EMAIL_RULE.test(values.email)) {
      setMessages({ ...messages, code: "auth.emailInvalid" });
      return;
    }
    setSending(true);
    setCodeFailure(null);
    try {
      await authClient.sendVerificationCode(values.email);
      setSentOnce(true);
      setCountdown(CODE_COUNTDOWN_S);
    } catch (failure) {
      setCodeFailure(failureText(failure, "Failed to send verification code"));
    } finally {
      setSending(false);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const found: Messages = {
      name: checkName(values.name),
      email: checkEmail(values.email),
      password: checkNewPassword(values.password),
      confirm: checkConfirmation(values.password, values.confirm),
      code: checkCode(values.code),
    };
    setMessages(found);
    if (Object.values(found).some(Boolean)) return;
    try {
      await register({
        name: values.name,
        email: values.email,
        password: values.password,
        confirmPassword: values.confirm,
        verificationCode: values.code,
      });
      toast.success(t("auth.registerSuccessPleaseLogin"));
      onLogin();
    } catch {
      // The state's error record is shown below.
    }
  };

  const codeMessage = messages.code ? null : codeFailure;
  const sendLabel = sending ? (
    <>
      <Loader2 size={14} className="animate-spin" /> {t("auth.sending")}
    </>
  ) : countdown > 0 ? (
    <>
      <Clock size={14} /> {countdown}s
    </>
  ) : sentOnce ? (
    t("auth.resendCode")
  ) : (
    t("auth.sendCode")
  );

  return (
    <form onSubmit={submit} className="space-y-4" data-form="register">
      <FormHeader title={t("auth.createAccount")} subtitle={t("auth.registerDescription")} />
      <div>
        <Field type="email" name="email" required placeholder={t("auth.emailPlaceholder")} value={values.email}
          invalid={!!messages.email} disabled={busy} onChange={(e) => edit("email", e.target.value)} />
        <FieldMessage message={messages.email} />
      </div>
      <div>
        <div className="flex gap-2">
          <Field className="flex-1" name="verificationCode" required maxLength={6} inputMode="numeric"
            placeholder={t("auth.verificationCodePlaceholder")} value={values.code} invalid={!!messages.code}
            disabled={busy} onChange={(e) => edit("code", e.target.value)} />
          <button type="button" onClick={sendCode} data-testid="send-code"
            disabled={sending || countdown > 0 || busy || !values.email}
            className="flex min-w-28 items-center justify-center gap-1 rounded-md bg-[#363A47] px-3 text-sm text-blue-300 disabled:opacity-50">
            {sendLabel}
          </button>
        </div>
        <FieldMessage message={messages.code} />
        {codeMessage && <p className="mt-1 text-xs text-red-400">{codeMessage}</p>}
        {!messages.code && !codeFailure && countdown > 0 && (
          <p className="mt-1 text-xs text-green-400">{t("auth.codeSentSuccess")}</p>
        )}
      </div>
      <div>
        <Field name="name" placeholder={t("auth.namePlaceholder")} value={values.name} invalid={!!messages.name}
          disabled={busy} onChange={(e) => edit("name", e.target.value)} />
        <FieldMessage message={messages.name} />
      </div>
      <div>
        <PasswordField name="password" autoComplete="new-password" placeholder={t("auth.passwordPlaceholder")}
          value={values.password} invalid={!!messages.password} disabled={busy}
          onChange={(e) => edit("password", e.target.value)} />
        <FieldMessage message={messages.password} />
      </div>
      <div>
        <PasswordField name="confirmPassword" autoComplete="new-password" placeholder={t("auth.confirmPasswordPlaceholder")}
          value={values.confirm} invalid={!!messages.confirm} disabled={busy}
          onChange={(e) => edit("confirm", e.target.value)} />
        <FieldMessage message={messages.confirm} />
      </div>
      <ErrorBox message={error?.message} />
      <p className="text-center text-xs text-gray-400">
        {t("auth.agreementText")}{" "}
        <LinkButton onClick={() => openExternal(TERMS_URL)}>{t("auth.termsOfService")}</LinkButton> {t("auth.and")}{" "}
        <LinkButton onClick={() => openExternal(PRIVACY_URL)}>{t("auth.privacyPolicy")}</LinkButton>
      </p>
      <SubmitButton disabled={busy}>{busy ? t("auth.registering") : t("auth.register")}</SubmitButton>
      <p className="text-center text-sm text-gray-400">
        {t("auth.hasAccount")}{" "}
        <LinkButton onClick={onLogin} disabled={busy}>{t("auth.loginNow")}</LinkButton>
      </p>
    </form>
  );
}
