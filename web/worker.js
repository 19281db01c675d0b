// The page's worker: one instance of the core (emscripten's DuoglintCore,
// which the page puts before this script in the worker's source) and the
// page's requests to it. Pictures arrive as bytes and live in the core's
// file system in memory, /slot0 and /slot1, under their own names, so that
// the tool's messages name them as the person knows them.
'use strict';

let core = null;
let stderrLines = [];

function slotFolder(slot) {
  return '/slot' + slot;
}

// A file name as the core's file system takes it: no folder separators, not
// empty, not "." or "..".
function safeName(name) {
  const cleaned = String(name || '').replace(/[\/\u0000\n]/g, '_');
  return cleaned === '' || cleaned === '.' || cleaned === '..' ? 'picture' : cleaned;
}

function withString(text, use) {
  const size = core.lengthBytesUTF8(text) + 1;
  const pointer = core._malloc(size);
  try {
    core.stringToUTF8(text, pointer, size);
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

function copyPixels(pointer, width, height) {
  return new Uint8ClampedArray(core.HEAPU8.slice(pointer, pointer + 4 * width * height).buffer);
}

// The core's file system grows a file by an eighth at a time past 1 MB,
// copying it whole each time: a 60 MB PNG was copied some forty times, which
// took longer than deflating it. Doubled, it is copied a handful of times.
function growFilesByDoubling() {
  const memfs = core.FS.lookupPath('/').node.mount.type;
  const grow = memfs.expandFileStorage;
  memfs.expandFileStorage = (node, needed) => {
    const capacity = node.contents ? node.contents.length : 0;
    if (needed > capacity) grow(node, Math.max(needed, 2 * capacity));
  };
}

// The threads the core may run at once: its pool of workers, none in the
// single-threaded core.
function threadCount() {
  return core.PThread ? core.PThread.unusedWorkers.length + core.PThread.runningWorkers.length : 0;
}

function removeFolder(folder) {
  try {
    for (const entry of core.FS.readdir(folder)) {
      if (entry !== '.' && entry !== '..') core.FS.unlink(folder + '/' + entry);
    }
  } catch (error) {
    // The folder does not exist yet.
  }
}

function writeSlot(slot, name, bytes) {
  const folder = slotFolder(slot);
  removeFolder(folder);
  try {
    core.FS.mkdir(folder);
  } catch (error) {
    // It exists.
  }
  const path = folder + '/' + safeName(name);
  core.FS.writeFile(path, new Uint8Array(bytes));
  return path;
}

// The command-line tool on `argumentList` (quiet), its exit code and its
// message with the file system's paths given back their names.
function runTool(argumentList, names) {
  stderrLines = [];
  const lines = ['duoglint'].concat(argumentList, ['-q', '--force']).join('\n');
  const exitCode = withString(lines, (pointer) => core._DuoglintRun(pointer));
  let message = stderrLines.join('\n').replace(/^duoglint: /, '');
  for (const [path, name] of Object.entries(names)) message = message.split("'" + path + "'").join("'" + name + "'");
  return {exitCode, message};
}

const handlers = {
  async init(message) {
    const options = {
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(message.module, imports).then((instance) => receive(instance, message.module));
        return {};
      },
      print() {},
      printErr(line) {
        stderrLines.push(line);
      },
      onProgress(stage, percent, detail) {
        self.postMessage({progress: {stage, percent, detail}});
      },
    };
    if (message.script) {
      // The threaded core: its threads' workers load its script and find
      // their own beside it.
      options.mainScriptUrlOrBlob = message.script;
      options.locateFile = (name) => new URL(name, message.script).href;
    }
    core = await DuoglintCore(options);
    growFilesByDoubling();
    return {maxPixels: core._DuoglintMaxPixels(), threads: threadCount()};
  },

  load(message) {
    const path = writeSlot(message.slot, message.name, message.bytes);
    const info = core._malloc(12);
    try {
      const result = withString(path, (pointer) => core._DuoglintLoad(message.slot, pointer, info));
      const [format, width, height] = core.HEAP32.slice(info >> 2, (info >> 2) + 3);
      const reply = {result, format, width, height};
      // For a file that does not open, the command-line tool's own words:
      // it names a format it knows but cannot read here.
      if (result === 1 || result === 2) reply.detail = runTool([path, path, '-o', '/never.png'], {[path]: message.name}).message;
      if (result === 0 && message.thumbnailSide > 0) {
        const thumbnail = core._DuoglintThumbnail(message.slot, message.thumbnailSide, info);
        if (thumbnail) {
          const [thumbnailWidth, thumbnailHeight] = core.HEAP32.slice(info >> 2, (info >> 2) + 2);
          reply.thumbnail = {width: thumbnailWidth, height: thumbnailHeight,
                             pixels: copyPixels(thumbnail, thumbnailWidth, thumbnailHeight)};
        }
      }
      return reply;
    } finally {
      core._free(info);
    }
  },

  clear(message) {
    core._DuoglintClear(message.slot);
    removeFolder(slotFolder(message.slot));
    return {};
  },

  parse(message) {
    const parsed = {};
    for (const [field, text] of Object.entries(message.texts)) {
      parsed[field] = withString(text, (pointer) =>
        field === 'gamma' ? core._DuoglintParseGamma(pointer) : core._DuoglintParseInteger(pointer));
    }
    return {parsed};
  },

  formatGamma(message) {
    return {text: core.UTF8ToString(core._DuoglintFormatGamma(message.gamma))};
  },

  preparePreview(message) {
    return {result: core._DuoglintPreparePreview(message.fit, message.maxSide)};
  },

  preview(message) {
    const started = performance.now();
    const size = core._malloc(8);
    const reply = {};
    try {
      for (const [viewer, key] of [[0, 'honoured'], [1, 'ignored']]) {
        const p = message.params;
        const pointer = core._DuoglintPreview(viewer, p.gamma, p.fade1, p.fade2, p.shift, size);
        if (!pointer) return {};
        const [width, height] = core.HEAP32.slice(size >> 2, (size >> 2) + 2);
        reply[key] = {width, height, pixels: copyPixels(pointer, width, height)};
      }
    } finally {
      core._free(size);
    }
    reply.milliseconds = performance.now() - started;
    reply.transfer = [reply.honoured.pixels.buffer, reply.ignored.pixels.buffer];
    return reply;
  },

  // Runs the command-line tool on the two pictures (written as `load`
  // writes them) and hands back the PNG, or its message.
  create(message) {
    const paths = message.pictures.map((picture, slot) => writeSlot(slot, picture.name, picture.bytes));
    const output = '/output.png';
    const names = {[paths[0]]: message.pictures[0].name, [paths[1]]: message.pictures[1].name};
    const started = performance.now();
    const run = runTool([paths[0], paths[1], '-o', output].concat(message.options), names);
    const milliseconds = performance.now() - started;
    if (run.exitCode !== 0) return run;
    // The file's own storage, handed over rather than copied: this worker
    // ends with Create. It may be longer than the file.
    const file = core.FS.lookupPath(output).node;
    const png = file.contents.buffer;
    const offset = file.contents.byteOffset;
    const length = file.usedBytes;
    core.FS.unlink(output);
    return {exitCode: 0, png, offset, length, milliseconds, transfer: [png]};
  },
};

self.onmessage = async (event) => {
  const message = event.data;
  try {
    const reply = await handlers[message.type](message);
    const transfer = reply.transfer || [];
    delete reply.transfer;
    self.postMessage(Object.assign({id: message.id}, reply), transfer);
  } catch (error) {
    self.postMessage({id: message.id, failure: String(error && error.message ? error.message : error)});
  }
};
