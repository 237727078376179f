// The account service's sign-in client: it holds the token, sends it as the whole
// `Authorization` value, keeps it in the token store, and turns failed exchanges into
// {code, message} records.
import axios, { type AxiosError, type Method } from "axios";
import { API_BASE_URL } from "./config";
import { ENDPOINTS } from "./endpoints";
import { EnvelopeError, envelopeRecord, isEnvelope, networkErrorDetails } from "./envelope";
import { AuthTokenStore } from "./authTokenStore";
import { logToNative } from "./nativeLog";
import { setTokenSource } from "./remoteApi";
import { toast } from "@/stores/toastStore";

export const AUTH_TIMEOUT_MS = 15_000;

export interface AuthErrorRecord {
  code: string;
  message: string;
}

export interface Credentials {
  email: string;
  password: string;
}

export interface RegisterRecord extends Credentials {
  name: string;
  confirmPassword: string;
  verificationCode: string;
}

export interface User {
  name?: string;
  email?: string;
  [key: string]: unknown;
}

export interface SignInReply {
  token: string;
  user?: User;
}

const STATUS_ERRORS: Record<number, AuthErrorRecord> = {
  400: { code: "INVALID_REQUEST", message: "请求参数错误" },
  401: { code: "UNAUTHORIZED", message: "未认证或已过期" },
  403: { code: "FORBIDDEN", message: "没有权限" },
  404: { code: "NOT_FOUND", message: "资源不存在" },
  409: { code: "CONFLICT", message: "资源冲突" },
  429: { code: "RATE_LIMIT", message: "请求过于频繁" },
  500: { code: "SERVER_ERROR", message: "服务器错误" },
};

function bodyText(data: unknown): string | undefined {
  if (typeof data !== "object" || data === null) {
    return undefined;
  }
  const { message, error } = data as { message?: unknown; error?: unknown };
  if (typeof message === "string") {
    return message;
  }
  return typeof error === "string" ? error : undefined;
}

export function errorRecordOf(error: AxiosError): AuthErrorRecord {
  if (error.code === "ECONNABORTED" || error.code === "ETIMEDOUT") {
    return { code: "NETWORK_ERROR", message: "请求超时" };
  }
  const response = error.response;
  if (!response) {
    return { code: "NETWORK_ERROR", message: "网络错误" };
  }
  const fixed = STATUS_ERRORS[response.status] ?? {
    code: "UNKNOWN_ERROR",
    message: `HTTP ${response.status} 错误`,
  };
  return { code: fixed.code, message: bodyText(response.data) ?? fixed.message };
}

// The failure as the sign-in operations pass it on: error objects keep their message,
// anything else (an HTTP error record) becomes the operation's fixed text.
function asError(failure: unknown, fallback: string): Error {
  return new Error(failure instanceof Error ? failure.message : fallback);
}

export class AuthClient {
  private token: string | null = null;
  private readonly http = axios.create({
    baseURL: API_BASE_URL,
    timeout: AUTH_TIMEOUT_MS,
    headers: { "Content-Type": "application/json" },
  });
  readonly ready: Promise<void>;

  constructor() {
    this.ready = AuthTokenStore.loadTokensFromStorage().then((stored) => {
      // A sign-in that finished during the read wins over what was stored.
      if (this.token === null && stored) {
        this.token = stored;
      }
    });
  }

  getToken(): string | null {
    return this.token;
  }

  isAuthenticated(): boolean {
    return this.token !== null;
  }

  private async keepToken(token: string) {
    this.token = token;
    await AuthTokenStore.saveTokensToStorage(token);
  }

  private async dropToken() {
    this.token = null;
    await AuthTokenStore.clearTokensFromStorage();
  }

  async request<T>(method: Method, path: string, body?: unknown): Promise<T> {
    const label = `${method.toUpperCase()} ${path}`;
    let reply;
    try {
      reply = await this.http.request({
        method,
        url: path,
        data: body,
        headers: this.token ? { Authorization: this.token } : {},
      });
    } catch (failure) {
      const error = failure as AxiosError;
      logToNative(
        "error",
        `Auth API Network Error - ${label} - Details: ${networkErrorDetails(error)}`,
      );
      throw errorRecordOf(error);
    }
    const data: unknown = reply.data;
    if (!isEnvelope(data)) {
      return data as T;
    }
    if (data._success) {
      return data._data as T;
    }
    const failure = new EnvelopeError(data);
    logToNative("error", `Auth API Failed - ${label} - Response: ${JSON.stringify(envelopeRecord(data))}`);
    toast.error(failure.message);
    throw failure;
  }

  async login(credentials: Credentials): Promise<SignInReply> {
    try {
      const reply = await this.request<SignInReply>("POST", ENDPOINTS.login, credentials);
      await this.keepToken(reply.token);
      return reply;
    } catch (failure) {
      throw asError(failure, "Login failed");
    }
  }

  async sendVerificationCode(email: string): Promise<void> {
    try {
      await this.request("POST", ENDPOINTS.sendVerificationCode, { email });
    } catch (failure) {
      throw asError(failure, "Failed to send verification code");
    }
  }

  async register(record: RegisterRecord): Promise<SignInReply> {
    if (record.password !== record.confirmPassword) {
      throw new Error("Passwords do not match");
    }
    try {
      const { name, email, password, confirmPassword, verificationCode } = record;
      const reply = await this.request<SignInReply>("POST", ENDPOINTS.register, {
        name,
        email,
        password,
        confirmPassword,
        verificationCode,
      });
      await this.keepToken(reply.token);
      return reply;
    } catch (failure) {
      throw asError(failure, "Registration failed");
    }
  }

  async logout(): Promise<void> {
    try {
      if (this.token) {
        await this.request("POST", ENDPOINTS.logout);
      }
    } catch (failure) {
      console.error("Logout request failed:", failure instanceof Error ? failure.message : failure);
    } finally {
      await this.dropToken();
    }
  }

  getCurrentUser(): Promise<User> {
    return this.request<User>("POST", ENDPOINTS.me);
  }

  async handleOAuthCallback(record: {
    code?: string;
    state?: string;
    error?: string;
    error_description?: string;
  }): Promise<SignInReply> {
    if (record.error) {
      throw new Error(record.error_description || record.error);
    }
    if (!record.code) {
      throw new Error("No authorization code received");
    }
    try {
      const reply = await this.request<SignInReply>("POST", ENDPOINTS.oauthCallback, {
        code: record.code,
        state: record.state,
      });
      await this.keepToken(reply.token);
      return reply;
    } catch (failure) {
      throw asError(failure, "OAuth callback failed");
    }
  }

  async sendForgotPasswordCode(record: { email: string }): Promise<void> {
    await this.request("POST", ENDPOINTS.forgotPasswordSendCode, record);
  }

  async verifyForgotPasswordCode(record: { email: string; verificationCode: string }): Promise<void> {
    await this.request("POST", ENDPOINTS.forgotPasswordVerifyCode, record);
  }

  async resetPasswordWithCode(record: {
    email: string;
    verificationCode: string;
    newPassword: string;
    confirmPassword: string;
  }): Promise<void> {
    if (record.newPassword !== record.confirmPassword) {
      throw new Error("两次输入的密码不一致");
    }
    const { email, verificationCode, newPassword } = record;
    await this.request("POST", ENDPOINTS.forgotPasswordReset, { email, verificationCode, newPassword });
  }
}

export const authClient = new AuthClient();
setTokenSource(() => authClient.getToken());
