export function HomePage() {
  return <main data-page="home" />;
}
