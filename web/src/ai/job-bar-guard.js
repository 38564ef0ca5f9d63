// While the credit question shows in the modal, the job bar beside the page takes no clicks: the
// answer comes from the question's own buttons.
import { bus } from '../app/index.js';

function setJobBarBlocked(blocked) {
  const bar = document.getElementById('ai-job-control');
  if (!bar) return;
  bar.inert = blocked;
  bar.style.pointerEvents = blocked ? 'none' : '';
}

/** Blocks the job bar while a modal holding the credit question is open. */
export function guardJobBarDuringQuote() {
  bus.on('modal:opened', (box) => {
    if (box.querySelector('#ai-credit-accept')) setJobBarBlocked(true);
  });
  bus.on('modal:closed', () => setJobBarBlocked(false));
}
