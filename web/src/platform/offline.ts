// Registers the service worker that keeps the page's own files (public/sw.js)
// — only where browsers allow workers: secure origins, which include
// localhost and the loopback addresses.
export function registerServiceWorker(): void {
  if (!window.isSecureContext || !('serviceWorker' in navigator)) return;
  void navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(() => {});
}
