// The markup of updates: the settings button's dot, the "App updates" card and the install
// overlay. Release notes and every other text reach the page through the escaping `html` tag.
import { APP_VERSION, html } from '../lib/index.js';

/** `quillmarkUpdateIndicatorHtml`: the dot, hidden unless an update is available. */
export const quillmarkUpdateIndicatorHtml = (state) =>
  html`<span class="quillmark-update-dot" aria-hidden="true"${state.available ? '' : html` hidden`}></span>`;

/** `appUpdatesCardBody`: the card body's markup. */
export function appUpdatesCardBody(state) {
  const busy = state.checking || state.installing;
  return html`<div class="quillmark-update-version">Version ${APP_VERSION}${state.available ? html` · <b>New update available</b>` : ''}</div>
${state.date ? html`<div class="settings-muted">Released ${state.date}</div>` : ''}
${state.available && state.notes ? html`<div class="quillmark-update-notes"><b>What’s new</b><div class="quillmark-update-notes-text">${state.notes}</div></div>` : ''}
<div class="quillmark-update-status">${busy ? html`<i class="ti ti-loader-2 ti-spin"></i> ` : ''}${state.message}</div>
${state.error ? html`<div class="quillmark-update-error">${state.error}</div>` : ''}
<div class="settings-row">
  <button class="btn btn-sm" id="quillmark-update-check" data-action="checkForUpdates"${busy || state.supported === false ? html` disabled` : ''}>Check for updates</button>
  ${state.available ? html`<button class="btn btn-sm btn-primary" id="quillmark-update-install" data-action="installUpdate"${busy ? html` disabled` : ''}>Update and restart</button>` : ''}
</div>
<div class="settings-muted">Updates never install automatically. Quillmark saves your work before restarting.</div>`;
}

/** `renderAppUpdatesCard`: the card, for the settings page's card slot. */
export const renderAppUpdatesCard = (state) => html`<div class="settings-sc" id="app-updates-card"><div class="settings-sc-h"><i class="ti ti-refresh"></i> App updates</div>
<div class="settings-sc-body" id="quillmark-update-card" role="status" aria-live="polite">${appUpdatesCardBody(state)}</div></div>`;

/** The install overlay's markup. */
export const updateOverlayHtml = (state) => html`<div class="quillmark-update-panel">
  <i class="ti ti-loader-2 ti-spin quillmark-update-spinner"></i>
  <h3 id="quillmark-update-overlay-title">Updating Quillmark</h3>
  <p id="quillmark-update-overlay-status" role="status" aria-live="polite">${state.message}</p>
  <p class="settings-muted"><small>Please keep Quillmark open. Windows may ask for permission to install.</small></p>
</div>`;
