// The test server: the page's folder on 127.0.0.1, every request written
// down. Under /isolated/ the page is served as a host that isolates it from
// other origins would serve it, so that Create runs the threaded core; under
// /no-threads/ likewise, but the threads' script is missing, as on a host
// that lost a file; under /driven/ likewise, with a script of its own that
// drives the page (for Firefox without a driver, browsers.mjs).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {pageDir, samplesDir} from './state.mjs';

export const requests = [];
const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
               '.webmanifest': 'application/manifest+json', '.wasm': 'application/wasm'};
const isolation = {'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp'};
const PREFIXES = {'isolated/': {headers: isolation, missing: []},
                  'no-threads/': {headers: isolation, missing: ['duoglint-core-threads.worker.js']},
                  'driven/': {headers: isolation, missing: [], driven: true}};
export function servePage(request, response) {
  let name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
  if (name.startsWith('driven-') && serveDriven(name, request, response)) return;
  let served = {headers: {}, missing: []};
  for (const [prefix, how] of Object.entries(PREFIXES)) {
    if (name.startsWith(prefix)) {
      name = name.slice(prefix.length);
      served = how;
    }
  }
  const file = path.join(pageDir, name || 'index.html');
  if (request.method !== 'GET' || !file.startsWith(pageDir + path.sep) || !fs.existsSync(file) ||
      served.missing.includes(path.basename(file))) {
    response.writeHead(404);
    response.end();
    return;
  }
  let body = fs.readFileSync(file);
  if (served.driven && name === 'index.html') {
    body = Buffer.from(String(body).replace('</body>', '<script src="/driven-script.js"></script>\n</body>'));
  }
  response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                           ...served.headers});
  response.end(body);
}

// ---------------------------------------------------------------------------
// The page's own script under /driven/: it chooses the samples as the file
// chooser would, presses Create with and without "smallest", and sends each
// download back here.

const drivenScript = `'use strict';
(async () => {
  const send = (name, body) => fetch('/driven-report/' + name, {method: 'POST', body});
  try {
    const downloads = [];
    const blobs = new Map();
    const createObjectURL = URL.createObjectURL;
    URL.createObjectURL = (object) => {
      const url = createObjectURL.call(URL, object);
      blobs.set(url, object);
      return url;
    };
    HTMLAnchorElement.prototype.click = function () {
      if (this.download) downloads.push(blobs.get(this.href));
    };
    const until = async (test) => {
      while (!test()) await new Promise((resolve) => setTimeout(resolve, 50));
    };
    await until(() => document.body.dataset.ready === 'true');
    for (const [slot, name] of [[0, 'night.png'], [1, 'day.png']]) {
      const bytes = await (await fetch('/driven-sample/' + name)).arrayBuffer();
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name));
      const input = document.getElementById('file' + slot);
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', {bubbles: true}));
      await until(() => document.getElementById('drop' + slot).dataset.state === 'loaded');
    }
    for (const best of [false, true]) {
      const box = document.getElementById('best');
      if (box.checked !== best) box.click();
      const count = downloads.length;
      document.getElementById('create').click();
      await until(() => !document.getElementById('create').disabled &&
                        document.getElementById('message').className !== 'working');
      await send(best ? 'best' : 'default', downloads[count] || new Blob([]));
    }
    await send('threads', JSON.stringify({isolated: self.crossOriginIsolated, cores: navigator.hardwareConcurrency,
                                          threads: document.body.dataset.createThreads}));
  } catch (error) {
    await send('error', String(error && error.stack ? error.stack : error));
  }
  await send('finished', '');
})();
`;

export const driven = {reports: {}, finished: null};
function serveDriven(name, request, response) {
  if (name === 'driven-script.js') {
    response.writeHead(200, {'Content-Type': 'text/javascript', ...isolation});
    response.end(drivenScript);
  } else if (name.startsWith('driven-sample/')) {
    response.writeHead(200, {'Content-Type': 'image/png', ...isolation});
    response.end(fs.readFileSync(path.join(samplesDir, path.basename(name))));
  } else if (name.startsWith('driven-report/') && request.method === 'POST') {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      driven.reports[path.basename(name)] = Buffer.concat(chunks);
      response.end();
      if (name.endsWith('/finished') && driven.finished) driven.finished();
    });
  } else {
    return false;
  }
  return true;
}

export const server = http.createServer((request, response) => {
  requests.push(request.url);
  servePage(request, response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
export const origin = 'http://127.0.0.1:' + server.address().port;
