// Velmora's service worker: keeps the page's own files (the built scripts,
// styles and fonts, the page itself, its manifests and icons) so the app
// opens from the home screen. It never keeps anything else: no API answer,
// no WebSocket, no reply audio, ambience or picture of the conversation.
// Hashed assets are served from the cache first; the page, manifests and
// icons from the network first, so a new build and the session cookie
// always win while the server is reachable.
const CACHE = 'velmora-page-1';
const HASHED = /^\/assets\/[^/]+$/;
const OWN = /^\/(?:|index\.html|manifest(?:-alternate)?\.webmanifest|icons\/[^/]+\.(?:svg|png))$/;

self.addEventListener('install', () => self.skipWaiting());

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

function keep(request, response) {
  if (response.ok && response.type === 'basic') {
    const copy = response.clone();
    void caches.open(CACHE).then((cache) => cache.put(request, copy));
  }
  return response;
}

async function cacheFirst(request) {
  const kept = await caches.match(request);
  return kept ?? keep(request, await fetch(request));
}

async function networkFirst(request) {
  try {
    return keep(request, await fetch(request));
  } catch (error) {
    const kept = await caches.match(request);
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin || url.search !== '') return;
  if (HASHED.test(url.pathname)) event.respondWith(cacheFirst(request));
  else if (OWN.test(url.pathname)) event.respondWith(networkFirst(request));
});
