export function HomePage() {
  return <main className="page" data-page="home" />;
}
