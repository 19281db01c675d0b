// Keeps the page's files for use offline once it has been opened over
// http(s), and serves them isolated from other origins. The list and the
// cache's name are filled in when the page is packed, so a new build
// replaces the old files whole.
'use strict';

const CACHE = 'duoglint-@BUILD_ID@';
const FILES = @FILES@;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page's files as a host that isolates the page from other origins
// serves them, whatever the host sends: from the second visit on, the page
// is isolated and Create may run the threaded core. The page loads nothing
// from elsewhere, so nothing it loads is refused for want of these headers.
function isolated(response) {
  if (!response || response.type === 'opaque' || response.type === 'opaqueredirect') return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  return new Response(response.body, {status: response.status, statusText: response.statusText, headers});
}

// Only the page's own files are ever asked for; each from the cache first.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.match(event.request, {ignoreSearch: true})
    .then((cached) => cached || fetch(event.request))
    .then(isolated));
});
