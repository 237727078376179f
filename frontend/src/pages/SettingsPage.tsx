export function SettingsPage() {
  return <main className="page" data-page="setting" />;
}
