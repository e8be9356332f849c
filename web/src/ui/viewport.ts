// Keeps the app inside the visible part of the window: when an on-screen
// keyboard covers the bottom, the visual viewport shrinks and the app's
// height (--app-height) follows it, so the input bar stays above the keys.
export function trackVisualViewport(): void {
  const viewport = window.visualViewport;
  const root = document.documentElement;
  if (!viewport) return;
  const update = () => {
    root.style.setProperty('--app-height', `${Math.round(viewport.height)}px`);
    root.style.setProperty('--app-top', `${Math.round(viewport.offsetTop)}px`);
  };
  viewport.addEventListener('resize', update);
  viewport.addEventListener('scroll', update);
  update();
}
