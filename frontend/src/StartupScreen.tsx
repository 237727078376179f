// The same markup the documents carry before their scripts run, so the hand-over is seamless.
export function StartupScreen() {
  return (
    <div className="startup-screen">
      <div className="startup-ring" />
      <p className="startup-text">Starting Vorlix...</p>
    </div>
  );
}
