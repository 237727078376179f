// The input rules of the sign-in forms, and the remembered e-mail addresses.
export const EMAIL_RULE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
export const NEW_PASSWORD_RULE = /^(?=.*[a-zA-Z])(?=.*\d)(?=.*[!@#$%^&*()_+=,.?":{}|<>[\];'~-]).{8,20}$/;
export const CODE_RULE = /^\d{6}$/;
export const LOGIN_PASSWORD_MIN = 6;
export const NEW_PASSWORD_MIN = 8;
export const NAME_MIN = 2;

// Each check answers the text key of the first rule the value breaks, or null.
export function checkEmail(email: string): string | null {
  if (!email) return "auth.emailRequired";
  return EMAIL_RULE.test(email) ? null : "auth.emailInvalid";
}

export function checkLoginPassword(password: string): string | null {
  if (!password) return "auth.passwordRequired";
  return password.length < LOGIN_PASSWORD_MIN ? "auth.passwordTooShort" : null;
}

export function checkNewPassword(password: string): string | null {
  if (!password) return "auth.passwordRequired";
  if (password.length < NEW_PASSWORD_MIN) return "auth.passwordMinLength";
  return NEW_PASSWORD_RULE.test(password) ? null : "auth.passwordComplexity";
}

export function checkConfirmation(password: string, confirmation: string): string | null {
  if (!confirmation) return "auth.confirmPasswordRequired";
  return confirmation === password ? null : "auth.passwordMismatch";
}

export function checkName(name: string): string | null {
  if (!name) return "auth.nameRequired";
  return name.length < NAME_MIN ? "auth.nameTooShort" : null;
}

export function checkCode(code: string): string | null {
  if (!code) return "auth.verificationCodeRequired";
  if (code.length !== 6) return "auth.verificationCodeInvalid";
  return CODE_RULE.test(code) ? null : "auth.verificationCodeNumeric";
}

export const SAVED_EMAILS_KEY = "vorlix.savedEmails";
export const SAVED_EMAILS_MAX = 10;

export function readSavedEmails(): string[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(SAVED_EMAILS_KEY) ?? "[]");
    if (!Array.isArray(value)) return [];
    return value
      .filter((entry): entry is string => typeof entry === "string" && EMAIL_RULE.test(entry))
      .slice(0, SAVED_EMAILS_MAX);
  } catch {
    return [];
  }
}

// Answers the list as it now stands (the old one when the address breaks the rule).
export function rememberEmail(email: string): string[] {
  const old = readSavedEmails();
  if (!EMAIL_RULE.test(email)) return old;
  const list = [email, ...old.filter((entry) => entry !== email)].slice(0, SAVED_EMAILS_MAX);
  try {
    localStorage.setItem(SAVED_EMAILS_KEY, JSON.stringify(list));
  } catch {
    // A page without storage signs in all the same.
  }
  return list;
}
