"use strict";
// The page's service worker: it keeps the files of one build, so that once visited the page
// loads and plays without the network. web/stamp.sh fills in the build and its files.
//
// - Installing fetches every file afresh and checks it against its digest: a server already
//   serving another build's files (a build going up meanwhile) makes the install fail, and
//   the worker before it, with its own build whole, stays.
// - The page itself comes from the network while there is one, so a new build is used at
//   the next load; without a network, from what is kept. Every other file is asked for with
//   its build in the name (page.js?v=BUILD): one build's page only ever loads its own files,
//   kept or not.
// - A kept file that no longer matches its digest (a damaged cache) drops what is kept and
//   this worker, and the pages it serves load afresh from the network.
const BUILD = "@BUILD@";
const FILES = [
@FILES@
];
// How long the page's own request may take before what is kept is used instead.
const NETWORK_MS = 4000;

const scope = new URL(self.registration.scope);
// The caches of this scope's worker (another folder of the same site has its own).
const PREFIX = `kelvotrane ${scope.pathname} `;
const CACHE = PREFIX + BUILD;
const listed = new Map(FILES.map((f) => [new URL(f.url, scope).href, f.sha256]));
const pageUrl = new URL("index.html", scope).href;

async function digest(response) {
  const bytes = await response.clone().arrayBuffer();
  const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(hash, (b) => b.toString(16).padStart(2, "0")).join("");
}

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    try {
      for (const [url, sha256] of listed) {
        const response = await fetch(url, { cache: "no-store" });
        if (!response.ok) throw new Error(`${url}: ${response.status}`);
        if ((await digest(response)) !== sha256) throw new Error(`${url}: not of build ${BUILD}`);
        await cache.put(url, response);
      }
    } catch (error) {
      await caches.delete(CACHE);
      throw error;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// What is kept is damaged: nothing of it is used again, and the pages load afresh.
async function dropAll() {
  for (const name of await caches.keys()) {
    if (name.startsWith(PREFIX)) await caches.delete(name);
  }
  await self.registration.unregister();
  for (const client of await self.clients.matchAll({ type: "window" })) {
    client.postMessage({ type: "kelvotrane-reload" });
  }
}

// A kept file, checked against its digest.
async function kept(url) {
  const cache = await caches.open(CACHE);
  const response = await cache.match(url);
  if (response && (await digest(response)) === listed.get(url)) return response;
  return null;
}

async function keptFile(event, url) {
  const response = await kept(url);
  if (response) return response;
  event.waitUntil(dropAll());
  return new Response("", { status: 503, statusText: "kept file damaged" });
}

async function page(event) {
  const url = event.request.url;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), NETWORK_MS);
  try {
    const response = await fetch(url, { signal: controller.signal, cache: "no-store" });
    if (response.ok) return response;
  } catch {
    // no network: what is kept
  } finally {
    clearTimeout(timer);
  }
  const response = await kept(pageUrl);
  if (response) return response;
  event.waitUntil(dropAll());
  return fetch(url);
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (request.mode === "navigate" && url.origin === scope.origin &&
      (url.pathname === scope.pathname || url.href.split("?")[0] === pageUrl)) {
    event.respondWith(page(event));
  } else if (listed.has(url.href)) {
    event.respondWith(keptFile(event, url.href));
  }
});
