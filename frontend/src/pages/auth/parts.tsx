// The pieces every sign-in form shares.
import { useState, type InputHTMLAttributes, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Eye, EyeOff, Search } from "lucide-react";
import { invoke } from "@/lib/bridge";

export function FormHeader({ title, subtitle, icon }: { title: string; subtitle: string; icon?: ReactNode }) {
  return (
    <div className="mb-6 text-center">
      {icon && <div className="mb-3 flex justify-center text-blue-400">{icon}</div>}
      <h1 className="text-2xl font-semibold text-white">{title}</h1>
      <p className="mt-1 text-sm text-gray-400">{subtitle}</p>
    </div>
  );
}

export function FieldMessage({ message }: { message?: string | null }) {
  const { t } = useTranslation();
  return message ? <p className="mt-1 text-xs text-red-400">{t(message)}</p> : null;
}

export function ErrorBox({ message }: { message?: string | null }) {
  return message ? (
    <div role="alert" className="rounded-md border border-red-500/40 bg-red-500/10 px-3 py-2 text-sm text-red-300">
      {message}
    </div>
  ) : null;
}

interface FieldProps extends InputHTMLAttributes<HTMLInputElement> {
  icon?: ReactNode;
  invalid?: boolean;
  trailing?: ReactNode;
}

export function Field({ icon, invalid, trailing, className, ...props }: FieldProps) {
  return (
    <div
      className={`flex items-center gap-2 rounded-md border bg-[#363A47] px-3 ${
        invalid ? "border-red-500" : "border-gray-600 focus-within:border-blue-400"
      } ${className ?? ""}`}
    >
      {icon && <span className="text-gray-400">{icon}</span>}
      <input
        className="h-10 w-full min-w-0 bg-transparent text-sm text-white outline-none placeholder:text-gray-500 disabled:opacity-50"
        aria-invalid={invalid || undefined}
        {...props}
      />
      {trailing}
    </div>
  );
}

export function PasswordField(props: FieldProps) {
  const [shown, setShown] = useState(false);
  return (
    <Field
      {...props}
      type={shown ? "text" : "password"}
      trailing={
        <button
          type="button"
          className="text-gray-400 hover:text-white"
          aria-label={shown ? "Hide password" : "Show password"}
          onClick={() => setShown(!shown)}
          disabled={props.disabled}
        >
          {shown ? <EyeOff size={16} /> : <Eye size={16} />}
        </button>
      }
    />
  );
}

export function SubmitButton({ children, disabled }: { children: ReactNode; disabled?: boolean }) {
  return (
    <button
      type="submit"
      disabled={disabled}
      className="h-10 w-full rounded-md bg-blue-600 text-sm font-medium text-white hover:bg-blue-500 disabled:opacity-60"
    >
      {children}
    </button>
  );
}

export function LinkButton({ children, onClick, disabled }: { children: ReactNode; onClick(): void; disabled?: boolean }) {
  return (
    <button type="button" onClick={onClick} disabled={disabled} className="text-blue-400 hover:underline disabled:opacity-50">
      {children}
    </button>
  );
}

export function Footer() {
  const { t } = useTranslation();
  return (
    <div className="mt-8 text-center">
      <div className="flex items-center justify-center gap-1 text-white">
        <Search size={14} />
        <span className="font-bold">{t("search.title")}</span>
      </div>
      <p className="mt-1 text-xs text-gray-400">{t("auth.subtitle")}</p>
    </div>
  );
}

export function openExternal(url: string) {
  invoke("plugin:opener|open_url", { url }).catch((error) => console.error("Failed to open url:", error));
}

// The message of a failed call: the service's own text, or the form's fixed one.
export function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}
