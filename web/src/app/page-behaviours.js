// Page-wide behaviours: no browser context menu outside text fields, pasted images handed to
// whichever feature takes them, and AI answer links opened in the system browser after a check.
import { isSafeLinkUrl } from '../lib/index.js';
import { openLink } from '../platform/index.js';
import { toast } from './frame.js';
import { bus } from './kernel.js';

function openResponseLink(event) {
  const link = event.target instanceof Element ? event.target.closest('a.ai-response-link') : null;
  if (!link) return;
  event.preventDefault();
  const address = link.getAttribute('href') || '';
  if (!isSafeLinkUrl(address)) {
    toast('Could not open the link.');
    return;
  }
  Promise.resolve()
    .then(() => openLink(address))
    .catch(() => toast('Could not open the link. Please try again.'));
}

// The image goes out on the bus as `page:image-pasted` {file} (a Blob, read by none but the screen
// that shows a place for it: the coach chat, the trade editor).
async function pasteImage(event) {
  const item = [...(event.clipboardData?.items || [])].find((i) => i.type.startsWith('image/'));
  const file = item?.getAsFile();
  if (!file) return;
  event.preventDefault();
  bus.emit('page:image-pasted', { file });
}

function editable(target) {
  return target instanceof Element &&
    (target.closest('input, textarea') || (target instanceof HTMLElement && target.isContentEditable));
}

export function installPageBehaviours(doc = document) {
  doc.addEventListener('contextmenu', (event) => {
    if (!editable(event.target)) event.preventDefault();
  });
  doc.addEventListener('paste', (event) => {
    pasteImage(event).catch((error) => console.error('Paste failed', error));
  });
  doc.addEventListener('click', openResponseLink, true);
}
