// The page: the dialog's two slots, four fields and checks, the tool's size
// options, and Create, in Japanese or English. Its texts are in texts.js,
// the core's workers in workers.js (one stays for thumbnails and previews,
// each Create gets one of its own, ended by Cancel), the live previews of
// both renderings in previews.js; the page loads them first, in that order.
'use strict';

// What the core's DuoglintLoad answers (web/page_core.cpp).
const LOAD_OK = 0, LOAD_CANNOT_OPEN = 1, LOAD_NOT_READ_HERE = 2, LOAD_TOO_LARGE = 3, LOAD_OUT_OF_MEMORY = 4;
const FIT_MODES = {none: 0, crop: 1, pad: 2, stretch: 3};
// Create's stages as the core names them (CreateStage, web/page_core.cpp).
const STAGES = ['stageDecoding', 'stageChoosing', 'stageScaling', 'stageEstimating', 'stageTrying', 'stageWriting'];
const DEFAULTS = {gamma: 0.023, fade1: 220, fade2: 210, shift: 10};
const THUMBNAIL_SIDE = 240;
const PREVIEW_SIDE = 320;

const $ = (id) => document.getElementById(id);

const state = {
  language: 'ja',
  params: Object.assign({}, DEFAULTS),
  slots: [null, null],  // {name, bytes, result, width, height, detail}
  maxPixels: 0,
  message: null,  // {key, values} shown in the current language
};

function text(key, values) {
  let result = TEXTS[state.language][key] || '';
  for (const [name, value] of Object.entries(values || {})) result = result.split('{' + name + '}').join(value);
  return result;
}

function quoted(name) {
  return state.language === 'ja' ? '「' + name + '」' : '‘' + name + '’';
}

function formatCount(count) {
  return count.toLocaleString(state.language === 'ja' ? 'ja-JP' : 'en-US');
}

// ---------------------------------------------------------------------------
// Language

function applyLanguage() {
  document.documentElement.lang = state.language;
  $('language').value = state.language;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);
  for (const canvas of document.querySelectorAll('canvas[data-label]')) {
    canvas.setAttribute('aria-label', text(canvas.dataset.label));
  }
  for (const slot of [0, 1]) {
    $('drop' + slot).setAttribute('aria-label', text(slot === 0 ? 'source1' : 'source2') + ': ' + text('dropHint'));
    showSlot(slot);
  }
  if (state.maxPixels) $('limit').textContent = text('limit', {pixels: formatCount(state.maxPixels)});
  showMessage();
  updatePreviewNote();
  if (!$('progress').hidden) showProgress(shownProgress);
}

function showMessage() {
  const element = $('message');
  if (!state.message) {
    element.textContent = '';
    element.className = '';
    return;
  }
  const lines = state.message.keys.map((key) => text(key, state.message.values));
  if (state.message.detail) lines.push(state.message.detail);
  element.textContent = lines.join(' ');
  element.className = state.message.kind;
}

function say(kind, keys, values, detail) {
  state.message = {kind, keys: Array.isArray(keys) ? keys : [keys], values: values || {}, detail};
  showMessage();
}

// ---------------------------------------------------------------------------
// Slots

function showSlot(slot) {
  const picture = state.slots[slot];
  const name = $('name' + slot);
  if (!picture) {
    name.textContent = '';
    return;
  }
  name.textContent = picture.result === LOAD_OK ?
    text('pictureInfo', {name: picture.name, width: picture.width, height: picture.height}) : picture.name;
}

function drawThumbnail(slot, thumbnail) {
  const canvas = $('thumbnail' + slot);
  const button = $('drop' + slot);
  if (!thumbnail) {
    canvas.width = 1;
    canvas.height = 1;
    button.classList.remove('filled');
    return;
  }
  canvas.width = thumbnail.width;
  canvas.height = thumbnail.height;
  canvas.getContext('2d').putImageData(new ImageData(thumbnail.pixels, thumbnail.width, thumbnail.height), 0, 0);
  button.classList.add('filled');
}

// Why a picture did not load, as a message for the person.
function loadFailure(picture) {
  const values = {name: quoted(picture.name), width: picture.width, height: picture.height,
                  pixels: formatCount(state.maxPixels)};
  switch (picture.result) {
    case LOAD_TOO_LARGE: return {keys: ['cannotOpen', 'tooLarge'], values};
    case LOAD_OUT_OF_MEMORY: return {keys: ['cannotOpen', 'outOfMemory'], values};
    default: return {keys: ['cannotOpen'], values, detail: picture.detail};
  }
}

async function loadFile(slot, file) {
  if (!file) return;
  const bytes = await file.arrayBuffer();
  const name = file.name || (slot === 0 ? 'picture1.png' : 'picture2.png');
  await previewWorker.ready;
  const reply = await previewWorker.ask({type: 'load', slot, name, bytes: bytes.slice(0), thumbnailSide: THUMBNAIL_SIDE});
  // The page keeps the file's bytes: Create hands them to a worker of its own.
  state.slots[slot] = {name, bytes, result: reply.result, width: reply.width, height: reply.height,
                       detail: reply.detail};
  // A file that does not open keeps the previous preview, as the dialog's
  // button does, but the slot holds the new file.
  if (reply.result === LOAD_OK) drawThumbnail(slot, reply.thumbnail);
  showSlot(slot);
  $('drop' + slot).dataset.state = reply.result === LOAD_OK ? 'loaded' : 'refused';
  if (reply.result !== LOAD_OK) {
    const failure = loadFailure(state.slots[slot]);
    say('warning', failure.keys, failure.values, failure.detail);
  } else {
    state.message = null;
    showMessage();
  }
  await preparePreview();
}

function chooseFile(slot) {
  $('file' + slot).click();
}

function setUpSlot(slot) {
  const button = $('drop' + slot);
  const input = $('file' + slot);
  button.addEventListener('click', () => chooseFile(slot));
  input.addEventListener('change', () => {
    loadFile(slot, input.files[0]);
    input.value = '';
  });
  button.addEventListener('dragover', (event) => {
    event.preventDefault();
    button.classList.add('dragging');
  });
  button.addEventListener('dragleave', () => button.classList.remove('dragging'));
  button.addEventListener('drop', (event) => {
    event.preventDefault();
    button.classList.remove('dragging');
    // Only the first dropped file counts, as on the dialog's buttons.
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file) loadFile(slot, file);
  });
}

// A pasted picture goes to the slot that has the focus, else the first empty
// one, else the first.
function onPaste(event) {
  const items = event.clipboardData ? Array.from(event.clipboardData.files) : [];
  if (items.length === 0) return;
  event.preventDefault();
  let slot = [0, 1].find((i) => document.activeElement === $('drop' + i));
  if (slot === undefined) slot = state.slots[0] ? (state.slots[1] ? 0 : 1) : 0;
  loadFile(slot, items[0]);
}

// ---------------------------------------------------------------------------
// Fields: parsed as the dialog parses them; an empty field keeps its value.

const FIELDS = ['gamma', 'fade1', 'fade2', 'shift'];

async function onFieldInput(field) {
  const value = $(field).value;
  if (value === '') return;
  await previewWorker.ready;
  const reply = await previewWorker.ask({type: 'parse', texts: {[field]: value}});
  state.params[field] = reply.parsed[field];
  requestPreview();
}

async function restoreDefaults() {
  state.params = Object.assign({}, DEFAULTS);
  await previewWorker.ready;
  $('gamma').value = (await previewWorker.ask({type: 'formatGamma', gamma: DEFAULTS.gamma})).text;
  $('fade1').value = String(DEFAULTS.fade1);
  $('fade2').value = String(DEFAULTS.fade2);
  $('shift').value = String(DEFAULTS.shift);
  // The gamma text reads back as the default, as the dialog's does.
  const reply = await previewWorker.ask({type: 'parse', texts: {gamma: $('gamma').value}});
  state.params.gamma = reply.parsed.gamma;
  requestPreview();
}

// ---------------------------------------------------------------------------
// Create

let createWorker = null;

function outputName() {
  const name = state.slots[0].name;
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '-duoglint.png';
}

// The options of the command-line tool the page's choices stand for.
function toolOptions() {
  const p = state.params;
  const options = ['--gamma', String(p.gamma), '--fade1', String(p.fade1), '--fade2', String(p.fade2),
                   '--shift', String(p.shift)];
  if ($('fit').value !== 'none') options.push('--fit', $('fit').value);
  const size = document.querySelector('input[name=size]:checked').value;
  if (size === 'side') options.push('--max-side', String(Math.max(2, Math.floor(Number($('maxSide').value) || 0))));
  if (size === 'bytes') {
    const bytes = Math.max(1, Math.round((Number($('maxMegabytes').value) || 0) * 1e6));
    options.push('--max-bytes', String(bytes));
  }
  if ($('best').checked) options.push('--compress', 'best');
  return options;
}

// The dialog's checks, in its order.
function checkSources() {
  if (!state.slots[0] || !state.slots[1]) return {keys: ['selectSources']};
  for (const picture of state.slots) {
    if (picture.result !== LOAD_OK) return loadFailure(picture);
  }
  if (sizesDiffer() && $('fit').value === 'none') return {keys: ['sameSize', 'sameSizeHint']};
  if (!Number.isFinite(state.params.gamma)) return {keys: ['notFinite']};
  return null;
}

function setWorking(working) {
  $('create').disabled = working;
  $('progress').hidden = !working;
  $('progressText').hidden = !working;
  $('cancel').hidden = !working;
  if (working) {
    showProgress(null);
    $('cancel').focus();
  }
}

// The stage under way and how far it is (an indeterminate bar until the
// stage counts); `progress` as the core tells it, null before it has.
let shownProgress = null;

function showProgress(progress) {
  shownProgress = progress;
  const bar = $('progress');
  const label = $('progressText');
  if (!progress || progress.percent < 0) {
    bar.removeAttribute('value');
  } else {
    bar.max = 100;
    bar.value = progress.percent;
  }
  const stage = progress && STAGES[progress.stage];
  let shown = stage ? text(stage, {size: progress.detail.replace(' x ', ' × ')}) : text('working');
  if (progress && progress.percent >= 0) shown += ' ' + progress.percent + '%';
  label.textContent = shown;
  bar.setAttribute('aria-label', text('progress'));
}

function download(png, name) {
  const url = URL.createObjectURL(new Blob([png], {type: 'image/png'}));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function create() {
  const failure = checkSources();
  if (failure) {
    say('warning', failure.keys, failure.values || {}, failure.detail);
    return;
  }
  const name = outputName();
  say('working', 'working');
  setWorking(true);
  let worker = takeCreateWorker();
  worker.onProgress = showProgress;
  createWorker = worker;
  try {
    let init;
    try {
      init = await worker.ready;
    } catch (error) {
      if (createWorker !== worker || !worker.threaded) throw error;
      // A threaded core that does not start (one of its files missing, its
      // threads refused): the other core writes the same bytes.
      threadedModule = null;
      worker.end();
      worker = new CoreWorker(false);
      worker.onProgress = showProgress;
      createWorker = worker;
      init = await worker.ready;
    }
    document.body.dataset.createThreads = String(init.threads);
    const pictures = state.slots.map((picture) => ({name: picture.name, bytes: picture.bytes.slice(0)}));
    const reply = await worker.ask({type: 'create', pictures, options: toolOptions()},
                                   pictures.map((picture) => picture.bytes));
    if (createWorker !== worker) return;
    if (reply.exitCode === 0) {
      download(new Uint8Array(reply.png, reply.offset, reply.length), name);
      document.body.dataset.createMs = reply.milliseconds.toFixed(0);
      say('success', 'created', {name: quoted(name)});
    } else {
      say('warning', 'failed', {detail: reply.message});
    }
  } catch (error) {
    if (createWorker === worker) say('warning', 'failed', {detail: String(error.message || error)});
  } finally {
    if (createWorker === worker) {
      worker.end();
      createWorker = null;
      setWorking(false);
      $('create').focus();
      startNextCreateWorker();
    }
  }
}

function cancelCreate() {
  if (!createWorker) return;
  createWorker.end();
  createWorker = null;
  setWorking(false);
  say('warning', 'cancelled');
  $('create').focus();
  startNextCreateWorker();
}

// ---------------------------------------------------------------------------
// Start

async function start() {
  const languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language];
  state.language = String(languages[0] || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
  applyLanguage();
  $('language').addEventListener('change', () => {
    state.language = $('language').value;
    applyLanguage();
  });

  if (!canRunCore()) {
    $('loading').dataset.text = 'tooOld';
    $('loading').setAttribute('role', 'alert');
    applyLanguage();
    return;
  }
  coreModule = await WebAssembly.compile(decodeBase64(DuoglintCoreSource.wasm));
  previewWorker = new CoreWorker(false);
  const init = await previewWorker.ready;
  state.maxPixels = init.maxPixels;
  await loadThreadedCore();
  startNextCreateWorker();

  for (const slot of [0, 1]) setUpSlot(slot);
  document.addEventListener('paste', onPaste);
  for (const field of FIELDS) $(field).addEventListener('input', () => onFieldInput(field));
  $('defaults').addEventListener('click', restoreDefaults);
  $('fit').addEventListener('change', preparePreview);
  $('create').addEventListener('click', create);
  $('cancel').addEventListener('click', cancelCreate);
  await restoreDefaults();
  $('loading').hidden = true;
  applyLanguage();
  document.body.dataset.ready = 'true';

  // Installable and usable offline where it is served; a page opened from
  // a folder can do neither (and may not even read its manifest).
  if (location.protocol === 'https:' || location.protocol === 'http:') {
    const manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'manifest.webmanifest';
    document.head.appendChild(manifest);
    if (navigator.serviceWorker) navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}

start().catch((error) => {
  $('loading').textContent = String(error && error.message ? error.message : error);
});
