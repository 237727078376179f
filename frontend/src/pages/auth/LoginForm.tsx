import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Lock, Mail } from "lucide-react";
import { checkEmail, checkLoginPassword } from "@/lib/authRules";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import { ErrorBox, Field, FieldMessage, FormHeader, LinkButton, PasswordField, SubmitButton } from "./parts";

export interface LoginValues {
  email: string;
  password: string;
}

interface Props {
  values: LoginValues;
  onValues(values: LoginValues): void;
  savedEmails: string[];
  onRemember(email: string): void;
  onSignedIn(): void;
  onRegister(): void;
  onReset(): void;
}

export function LoginForm({ values, onValues, savedEmails, onRemember, onSignedIn, onRegister, onReset }: Props) {
  const { t } = useTranslation();
  const login = useAuthSessionStore((s) => s.login);
  const busy = useAuthSessionStore((s) => s.isLoading);
  const error = useAuthSessionStore((s) => s.error);
  const clearError = useAuthSessionStore((s) => s.clearError);
  const [messages, setMessages] = useState<{ email?: string | null; password?: string | null }>({});

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const found = { email: checkEmail(values.email), password: checkLoginPassword(values.password) };
    setMessages(found);
    if (found.email || found.password) return;
    try {
      await login({ email: values.email, password: values.password });
      onRemember(values.email);
      onSignedIn();
    } catch {
      // The state's error record is shown below.
    }
  };

  return (
    <form onSubmit={submit} className="space-y-4" data-form="login">
      <FormHeader title={t("auth.welcomeBack")} subtitle={t("auth.loginDescription")} />
      <div>
        <Field
          icon={<Mail size={16} />}
          type="email"
          name="email"
          autoComplete="username"
          placeholder={t("auth.email")}
          list={savedEmails.length ? "saved-emails" : undefined}
          value={values.email}
          invalid={!!messages.email}
          disabled={busy}
          onChange={(e) => {
            onValues({ email: e.target.value, password: "" });
            setMessages({ ...messages, email: null });
            clearError();
          }}
          onBlur={() => onRemember(values.email)}
        />
        {savedEmails.length > 0 && (
          <datalist id="saved-emails">
            {savedEmails.map((email) => (
              <option key={email} value={email} />
            ))}
          </datalist>
        )}
        <FieldMessage message={messages.email} />
      </div>
      <div>
        <PasswordField
          icon={<Lock size={16} />}
          name="password"
          autoComplete="current-password"
          placeholder={t("auth.password")}
          value={values.password}
          invalid={!!messages.password}
          disabled={busy}
          onChange={(e) => {
            onValues({ ...values, password: e.target.value });
            setMessages({ ...messages, password: null });
            clearError();
          }}
        />
        <FieldMessage message={messages.password} />
      </div>
      <ErrorBox message={error?.message} />
      <div className="text-right text-sm">
        <LinkButton onClick={onReset} disabled={busy}>
          {t("auth.forgotPassword")}
        </LinkButton>
      </div>
      <SubmitButton disabled={busy}>{busy ? t("common.loading") : t("auth.login")}</SubmitButton>
      <p className="text-center text-sm text-gray-400">
        {t("auth.noAccount")}{" "}
        <LinkButton onClick={onRegister} disabled={busy}>
          {t("auth.registerNow")}
        </LinkButton>
      </p>
    </form>
  );
}
