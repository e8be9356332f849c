// Registers the service worker that keeps the page's own files (public/sw.js)
// — only where browsers allow workers: secure origins, which include
// localhost and the loopback addresses. Not while the page starts: the
// worker's own start and its copies of the page's files would compete with
// the first render for the CPU, so it waits until the page has loaded and
// the browser is idle.
const SETTLE_MS = 2000;

export function registerServiceWorker(): void {
  if (!window.isSecureContext || !('serviceWorker' in navigator)) return;
  const register = () => void navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(() => {});
  const whenIdle = () =>
    typeof requestIdleCallback === 'function' ? requestIdleCallback(register, { timeout: SETTLE_MS }) : register();
  const afterLoad = () => setTimeout(whenIdle, SETTLE_MS);
  if (document.readyState === 'complete') afterLoad();
  else addEventListener('load', afterLoad, { once: true });
}
