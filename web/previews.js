// The two live previews: what a browser honouring the gamma shows and what
// an app or thumbnail ignoring it shows, redrawn by the preview worker on a
// downscaled copy as a field changes (web/app.js calls requestPreview).
'use strict';

let previewRunning = false;
let previewAgain = false;

function bothLoaded() {
  return state.slots.every((picture) => picture && picture.result === LOAD_OK);
}

function sizesDiffer() {
  return bothLoaded() &&
    (state.slots[0].width !== state.slots[1].width || state.slots[0].height !== state.slots[1].height);
}

function updatePreviewNote() {
  $('previewNote').textContent = sizesDiffer() && $('fit').value === 'none' ? text('previewStretched') : '';
}

function clearPreviews() {
  for (const id of ['previewHonoured', 'previewIgnored']) {
    $(id).width = 1;
    $(id).height = 1;
  }
}

async function preparePreview() {
  updatePreviewNote();
  if (!bothLoaded()) {
    clearPreviews();
    return;
  }
  await previewWorker.ask({type: 'preparePreview', fit: FIT_MODES[$('fit').value], maxSide: PREVIEW_SIDE});
  requestPreview();
}

function drawPreview(id, picture) {
  const canvas = $(id);
  // Resizing a canvas clears and reallocates it: only when the size changes.
  if (canvas.width !== picture.width || canvas.height !== picture.height) {
    canvas.width = picture.width;
    canvas.height = picture.height;
  }
  // Shown at half size, so a viewer's scaling averages each 2 x 2 cell as
  // it does when the whole file is shown smaller.
  canvas.style.width = picture.width / 2 + 'px';
  canvas.getContext('2d').putImageData(new ImageData(picture.pixels, picture.width, picture.height), 0, 0);
}

async function requestPreview() {
  if (!bothLoaded()) return;
  if (previewRunning) {
    previewAgain = true;
    return;
  }
  previewRunning = true;
  try {
    do {
      previewAgain = false;
      const started = performance.now();
      const reply = await previewWorker.ask({type: 'preview', params: Object.assign({}, state.params)});
      if (reply.honoured) {
        drawPreview('previewHonoured', reply.honoured);
        drawPreview('previewIgnored', reply.ignored);
        document.body.dataset.previewMs = (performance.now() - started).toFixed(1);
      }
    } while (previewAgain);
  } finally {
    previewRunning = false;
  }
}
