export function AuthPage() {
  return <main data-page="auth" />;
}
