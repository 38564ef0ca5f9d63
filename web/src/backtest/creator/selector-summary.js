// The download summary under each backtest profile in the profile selector, while its download is
// not complete. A status this window has not read yet is read once; the selector redraws when it
// arrives and whenever a status changes while it is shown.
import { bus, mountedView } from '../../app/index.js';
import { html } from '../../lib/index.js';
import { profilesChanged, registerProfileCardNote } from '../../profiles/index.js';
import { profileDownloadSummary } from '../setup/index.js';
import { downloadStatusOf, readDownloadStatus } from './download-service.js';

const asked = new Set();
const redrawSelector = () => {
  if (mountedView() === 'profileSelector') profilesChanged();
};

function readOnce(profileId) {
  if (asked.has(profileId)) return;
  asked.add(profileId);
  readDownloadStatus(profileId).then((status) => {
    if (status) redrawSelector();
  });
}

function summaryNote(profile) {
  if (profile?.type !== 'backtest') return '';
  const status = downloadStatusOf(profile.id);
  if (!status) readOnce(profile.id);
  const text = profileDownloadSummary(status);
  return text ? html`<div class="profile-card-meta bt-profile-download">${text}</div>` : '';
}

export function installSelectorSummary() {
  registerProfileCardNote(summaryNote);
  bus.on('market:download-status', redrawSelector);
}
