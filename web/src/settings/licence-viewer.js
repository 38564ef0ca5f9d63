// The licence viewer: the modal with one entry per bundled component and its licence texts, read
// from the inventory the build writes (loaded once per window).
import { showModal, toast } from '../app/index.js';
import { html, setMarkup } from '../lib/index.js';
import { LICENCE_LOAD_FAILED_TEXT, createLicenceLoader } from './licences.js';

async function fetchJson(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return response.json();
}

const loadLicences = createLicenceLoader(fetchJson);
let shownRows = [];

function showLicence(index) {
  const row = shownRows[index];
  const area = document.getElementById('licence-content');
  if (!row || !area) return;
  setMarkup(area, html`<div><b>${row.name} ${row.version}</b></div><div class="settings-muted">${row.license}</div>
<pre class="licence-text">${row.text}</pre>`);
}

export function licenceActions() {
  return {
    showThirdPartyLicenses: async () => {
      try {
        shownRows = await loadLicences();
      } catch (error) {
        console.error('Could not load bundled licenses', error);
        toast(LICENCE_LOAD_FAILED_TEXT);
        return;
      }
      showModal(html`<h3>Third-party licenses</h3>
<p class="settings-muted">Licenses and notices for the Windows dependency inventory, including supporting and build-time packages.</p>
<label class="settings-label" for="licence-select">Component</label>
<select class="fi" id="licence-select" data-change-action="renderThirdPartyLicense">${shownRows.map((r) => html`<option value="${r.index}">${r.option}</option>`)}</select>
<div id="licence-content"></div>`, true);
      showLicence(0);
    },
    renderThirdPartyLicense: (element) => showLicence(Number(element.value)),
  };
}
