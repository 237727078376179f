// The sign-in page: one of the login, registration and password-reset forms at a time.
import { useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { readSavedEmails, rememberEmail } from "@/lib/authRules";
import { useSessionRefresh } from "@/services/sessionRefresh";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import { LoginForm, type LoginValues } from "./auth/LoginForm";
import { PasswordResetFlow } from "./auth/PasswordResetFlow";
import { RegisterForm } from "./auth/RegisterForm";
import { Footer } from "./auth/parts";

type Mode = "login" | "register" | "reset";

export function LoadingView({ text }: { text: string }) {
  return (
    <div className="flex min-h-screen flex-col items-center justify-center bg-[#2B2E39]">
      <div className="h-8 w-8 animate-spin rounded-full border-2 border-gray-500 border-t-blue-400" />
      <p className="mt-4 text-sm text-gray-300">{text}</p>
    </div>
  );
}

export function SignInPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { isLoading, isAuthenticated } = useSessionRefresh(true);
  const clearError = useAuthSessionStore((s) => s.clearError);
  const [mode, setMode] = useState<Mode>("login");
  const [loginValues, setLoginValues] = useState<LoginValues>({ email: "", password: "" });
  const [savedEmails, setSavedEmails] = useState<string[]>(readSavedEmails);

  if (isLoading) {
    return <LoadingView text={t("common.loading")} />;
  }
  if (isAuthenticated) {
    return null;
  }

  const switchTo = (next: Mode) => {
    clearError();
    setMode(next);
  };

  return (
    <main data-page="auth" className="flex min-h-screen items-center justify-center bg-[#2B2E39] p-4">
      <div className="w-full max-w-md rounded-xl border border-gray-700 bg-[#323644] p-8 shadow-xl">
        {mode === "login" && (
          <LoginForm
            values={loginValues}
            onValues={setLoginValues}
            savedEmails={savedEmails}
            onRemember={(email) => setSavedEmails(rememberEmail(email))}
            onSignedIn={() => navigate("/search")}
            onRegister={() => switchTo("register")}
            onReset={() => switchTo("reset")}
          />
        )}
        {mode === "register" && <RegisterForm onLogin={() => switchTo("login")} />}
        {mode === "reset" && <PasswordResetFlow onLogin={() => switchTo("login")} />}
        <Footer />
      </div>
    </main>
  );
}

export const AuthPage = SignInPage;
