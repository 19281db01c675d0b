// The core's workers, made from core.js (which defines DuoglintCoreSource),
// and whether this browser can run the core at all. The page (web/app.js)
// keeps one for thumbnails and previews and a fresh one for each Create,
// started ahead of it.
// Where the browser isolates the page from other origins (a server that
// sends Cross-Origin-Opener-Policy: same-origin and
// Cross-Origin-Embedder-Policy: require-corp), Create runs the threaded
// core, which deflates on several workers at once sharing one memory.
'use strict';

let coreModule = null;
let threadedModule = null;

const THREADED_SCRIPT = 'duoglint-core-threads.js';

// The threaded core's WebAssembly, where the page may use it; without it
// Create runs the single-threaded core, which writes the same bytes.
async function loadThreadedCore() {
  if (!self.crossOriginIsolated) return;
  try {
    const response = await fetch('duoglint-core-threads.wasm');
    if (!response.ok) return;
    threadedModule = await WebAssembly.compile(await response.arrayBuffer());
  } catch (error) {
    threadedModule = null;
  }
}

function decodeBase64(base64) {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

class CoreWorker {
  // `threaded`: the threaded core, which loads its script by address (its
  // threads load it again), where the other comes inline from core.js.
  constructor(threaded) {
    const script = threaded ? new URL(THREADED_SCRIPT, location.href).href : null;
    const core = threaded ? 'importScripts(' + JSON.stringify(script) + ');' : DuoglintCoreSource.core;
    const source = new Blob([core, '\n', DuoglintCoreSource.worker], {type: 'text/javascript'});
    const url = URL.createObjectURL(source);
    this.worker = new Worker(url);
    URL.revokeObjectURL(url);
    this.threaded = threaded;
    this.pending = new Map();
    this.nextId = 1;
    this.onProgress = null;
    this.worker.onmessage = (event) => {
      const reply = event.data;
      if (reply.progress) {
        if (this.onProgress) this.onProgress(reply.progress);
        return;
      }
      const waiting = this.pending.get(reply.id);
      this.pending.delete(reply.id);
      if (!waiting) return;
      if (reply.failure !== undefined) waiting.reject(new Error(reply.failure));
      else waiting.resolve(reply);
    };
    // A script that fails in the worker (one of the threaded core's files
    // missing, say) fails what waits on it, rather than leaving it waiting.
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.failAll(new Error(event.message || 'the worker stopped'));
    };
    this.ready = this.ask({type: 'init', module: threaded ? threadedModule : coreModule, script});
  }

  ask(message, transfer) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject});
      this.worker.postMessage(Object.assign({id}, message), transfer || []);
    });
  }

  failAll(error) {
    for (const waiting of this.pending.values()) waiting.reject(error);
    this.pending.clear();
  }

  end() {
    this.worker.terminate();
    this.failAll(new Error('ended'));
  }
}

let previewWorker = null;

// The next Create's worker, started while the page waits: starting one,
// and the threaded core's own workers, is a noticeable part of a Create.
let nextCreateWorker = null;

function startNextCreateWorker() {
  if (nextCreateWorker) return;
  nextCreateWorker = new CoreWorker(threadedModule !== null);
  // Its failure is Create's to tell, if it is ever used.
  nextCreateWorker.ready.catch(() => {});
}

function takeCreateWorker() {
  startNextCreateWorker();
  const worker = nextCreateWorker;
  nextCreateWorker = null;
  return worker;
}

// The core needs WebAssembly with its 128-bit SIMD (Chrome and Edge 91,
// Firefox 89 and later): a module of one SIMD instruction tells whether the
// browser has both, where compiling the core would only fail with the
// engine's own words.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
                                   65, 0, 253, 15, 253, 98, 11]);

function canRunCore() {
  try {
    return typeof WebAssembly === 'object' && WebAssembly.validate(SIMD_PROBE);
  } catch (error) {
    return false;
  }
}
