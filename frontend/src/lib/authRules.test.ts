import { beforeEach, describe, expect, it } from "vitest";
import {
  checkCode,
  checkEmail,
  checkLoginPassword,
  checkNewPassword,
  readSavedEmails,
  rememberEmail,
  SAVED_EMAILS_KEY,
} from "./authRules";

describe("sign-in input rules", () => {
  const cases: [string, (value: string) => string | null, string, string | null][] = [
    ["e-mail without a dot after @", checkEmail, "jane@example", "auth.emailInvalid"],
    ["empty e-mail", checkEmail, "", "auth.emailRequired"],
    ["e-mail with a blank", checkEmail, "jane doe@example.com", "auth.emailInvalid"],
    ["plain e-mail", checkEmail, "jane@example.com", null],
    ["login password of 5", checkLoginPassword, "abcde", "auth.passwordTooShort"],
    ["login password of 6", checkLoginPassword, "abcdef", null],
    ["new password of letters and digits", checkNewPassword, "abcd1234", "auth.passwordComplexity"],
    ["the same with a !", checkNewPassword, "abcd1234!", null],
    ["21 characters", checkNewPassword, "abcd1234!abcd1234!abc", "auth.passwordComplexity"],
    ["20 characters", checkNewPassword, "abcd1234!abcd1234!ab", null],
    ["7 characters", checkNewPassword, "abc123!", "auth.passwordMinLength"],
    ["a slash as the only symbol", checkNewPassword, "abcd1234/", "auth.passwordComplexity"],
    ["a blank as the only symbol", checkNewPassword, "abcd 1234", "auth.passwordComplexity"],
    ["a double quote as the symbol", checkNewPassword, 'abcd1234"', null],
    ["code of five digits", checkCode, "12345", "auth.verificationCodeInvalid"],
    ["code with a letter", checkCode, "12345a", "auth.verificationCodeNumeric"],
    ["code of six digits", checkCode, "123456", null],
    ["empty code", checkCode, "", "auth.verificationCodeRequired"],
  ];
  it.each(cases)("%s", (_, check, value, expected) => {
    expect(check(value)).toBe(expected);
  });
});

describe("remembered e-mails", () => {
  beforeEach(() => localStorage.clear());

  it("keeps the newest ten, newest first, and moves a reused one to the front", () => {
    for (let i = 0; i < 11; i++) rememberEmail(`user${i}@example.com`);
    const expected = Array.from({ length: 10 }, (_, i) => `user${10 - i}@example.com`);
    expect(JSON.parse(localStorage.getItem(SAVED_EMAILS_KEY)!)).toEqual(expected);
    const list = rememberEmail("user5@example.com");
    expect(list[0]).toBe("user5@example.com");
    expect(list.filter((e) => e === "user5@example.com")).toHaveLength(1);
    expect(list).toHaveLength(10);
    expect(rememberEmail("not-an-address")).toEqual(list);
  });

  it("reads only the valid addresses of what is stored", () => {
    localStorage.setItem(SAVED_EMAILS_KEY, JSON.stringify(["a@b.co", 7, "nope", "c@d.io"]));
    expect(readSavedEmails()).toEqual(["a@b.co", "c@d.io"]);
    for (const broken of ["{", '"a@b.co"', "{}"]) {
      localStorage.setItem(SAVED_EMAILS_KEY, broken);
      expect(readSavedEmails()).toEqual([]);
    }
  });
});
