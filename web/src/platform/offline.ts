// Registers the service worker that keeps the page's own files (public/sw.js)
// — only where browsers allow workers: secure origins, which include
// localhost and the loopback addresses. Not while the page starts: the
// worker's own start and its copies of the page's files would compete with
// the first render, so it waits until the page has settled.
import { afterStart } from './idle';

export function registerServiceWorker(): void {
  if (!window.isSecureContext || !('serviceWorker' in navigator)) return;
  afterStart(() => void navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(() => {}));
}
