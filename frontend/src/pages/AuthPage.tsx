export function AuthPage() {
  return <main className="page" data-page="auth" />;
}
