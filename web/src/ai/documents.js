// The journal documents viewer: the saved trader Markdown, the trader summary (generated on
// demand, stored per profile) and the guide, each copyable and downloadable. The stored summary
// is a flat document: it is read from disk every time it is shown, so a restart forgets nothing.
// Every text is put in place as text, never as markup.
import { html } from '../lib/index.js';
import {
  exportTradeCount, fullJournalExport, journalPrimarySnapshot, TRADER_SUMMARY_GUIDE, TRADER_SUMMARY_INSTRUCTION,
  traderSummaryFingerprint,
} from './journal-documents.js';

export const traderSummaryKey = (profileId) => `trader-summary:${profileId}`;
export const SUMMARY_WATCH_MS = 1_000;
const NEWER_SUMMARY_TEXT = 'A newer Trader Summary exists. You can still copy this older answer.';
const NO_TRADES_TEXT = 'Save trades before generating a summary.';
const INCOMPLETE_NOTICE = '\n\nNotice: this answer may be incomplete.';
const TAB_FILES = { markdown: 'journal-full.md', summary: 'trader-summary.md', guide: 'journal-ai-guide.md' };

const isoOf = (value) => (Number.isFinite(value) ? new Date(value).toISOString() : value);
const timeOf = (value) => (typeof value === 'number' ? value : Date.parse(value ?? '')) || 0;
/** When a summary's request started (its generation time for older records). */
export const summaryStartedAt = (summary) => timeOf(summary?.requestStartedAt) || timeOf(summary?.generatedAt);

/** The status line of the summary tab. */
export function summaryStatus({ running, error, summary, fingerprint, dateText }) {
  if (running) return 'Generating… This may take a while.';
  if (error) return `Summary failed: ${error}`;
  if (!summary) return 'Trader Summary uses a fixed 5 Quillmark Credits at standard reasoning.';
  const changed = summary.fingerprint !== fingerprint ? ' · Journal changed since generation' : '';
  return `Generated ${dateText(timeOf(summary.generatedAt))} · ${summary.tradeCount} records${changed}`;
}

/** The summary tab's text. */
export function summaryText(summary) {
  if (!summary?.text) return 'No Trader Summary generated yet.';
  return ['length', 'content_filter'].includes(summary.finishReason) ? `${summary.text}${INCOMPLETE_NOTICE}` : summary.text;
}

const frameMarkup = (profileName) => html`<h3>Journal documents</h3>
<p class="settings-muted">${profileName}</p>
<div class="settings-row" role="tablist" id="journal-docs-tabs">
  <button class="btn btn-sm" role="tab" data-tab="markdown" data-action="journalDocumentsTab">Journal Markdown</button>
  <button class="btn btn-sm" role="tab" data-tab="summary" data-action="journalDocumentsTab">Trader Summary</button>
  <button class="btn btn-sm" role="tab" data-tab="guide" data-action="journalDocumentsTab">How to use</button>
</div>
<p class="settings-muted" id="journal-docs-status" role="status">Loading saved file…</p>
<pre id="journal-docs-content" class="journal-docs-content" tabindex="0"></pre>
<div class="settings-row" style="justify-content:flex-end;gap:8px">
  <button class="btn btn-sm btn-primary" id="journal-docs-generate" data-action="generateTraderSummary" hidden>Generate trader summary · 5 Quillmark Credits</button>
  <button class="btn btn-sm" id="journal-docs-copy" data-action="copyJournalDocument" disabled>Copy</button>
  <button class="btn btn-sm" id="journal-docs-download" data-action="downloadJournalDocument" disabled>Download</button>
  <button class="btn btn-sm" data-action="closeModal">Close</button>
</div>`;

/**
 * Ports: invoke, hasHost(), showModal(markup, wide), toast(text), now(), profile() ({id, name} of
 * the active profile), journal() ({trades, rules, reflections}), callAI, acknowledgeAiAnswer,
 * aiErrorMessage, clipboard(text), save(name, text), dateText(ms).
 */
export function createJournalDocuments(ports) {
  const jobs = new Set();
  const errors = new Map();
  let view = null;

  const readSummary = async (profileId) => {
    const stored = await ports.invoke('read_json', { key: traderSummaryKey(profileId) }).catch(() => null);
    return stored && typeof stored === 'object' ? stored : null;
  };

  const alive = (v) => v === view && v.box.isConnected && document.getElementById('journal-docs-content') === v.content
    && ports.profile()?.id === v.profileId;

  function shown(v) {
    if (v.tab === 'summary') return summaryText(v.summary);
    if (v.tab === 'guide') return TRADER_SUMMARY_GUIDE;
    return v.markdown ?? '';
  }

  function render(v) {
    if (!alive(v)) return;
    const running = jobs.has(v.profileId);
    const text = shown(v);
    v.content.textContent = text;
    let status = v.markdownStatus;
    if (v.tab === 'summary') {
      status = summaryStatus({ running, error: errors.get(v.profileId), summary: v.summary, fingerprint: v.fingerprint, dateText: ports.dateText });
    } else if (v.tab === 'guide') status = 'External AI services receive any files you upload.';
    v.box.querySelector('#journal-docs-status').textContent = status;
    for (const tab of v.box.querySelectorAll('[data-tab]')) tab.setAttribute('aria-selected', String(tab.dataset.tab === v.tab));
    const generate = v.box.querySelector('#journal-docs-generate');
    generate.hidden = v.tab !== 'summary';
    generate.disabled = running;
    const ready = v.tab !== 'markdown' || v.markdownLoaded;
    v.box.querySelector('#journal-docs-copy').disabled = !ready || !(v.tab === 'markdown' ? v.markdown : text);
    v.box.querySelector('#journal-docs-download').disabled = !ready || (v.tab === 'summary' && !v.summary?.text);
  }

  async function refreshSummary(v) {
    const summary = await readSummary(v.profileId);
    if (!alive(v)) return;
    v.summary = summary;
    render(v);
  }

  function watchSummary(v) {
    clearInterval(v.watch);
    v.watch = setInterval(async () => {
      if (!alive(v)) {
        clearInterval(v.watch);
        return;
      }
      const running = jobs.has(v.profileId);
      await refreshSummary(v);
      if (!running) clearInterval(v.watch);
    }, SUMMARY_WATCH_MS);
  }

  async function loadMarkdown(v) {
    if (!ports.hasHost()) {
      v.markdownStatus = 'The saved Markdown file is available in the Quillmark desktop app.';
      v.markdownLoaded = true;
      render(v);
      return;
    }
    try {
      const saved = await ports.invoke('read_profile_markdown', { profileId: v.profileId });
      if (!alive(v)) return;
      if (!saved) v.markdownStatus = 'No saved Markdown file exists for this profile yet.';
      else {
        v.markdown = String(saved.content ?? '');
        const when = Number.isFinite(saved.modifiedSeconds) ? ports.dateText(saved.modifiedSeconds * 1000) : 'Unavailable';
        v.markdownStatus = `trader-profile.md · Last updated: ${when}`;
      }
    } catch {
      v.markdownStatus = 'Could not read the saved Markdown file. Your journal has not been changed.';
    }
    v.markdownLoaded = true;
    render(v);
  }

  /** Opens the viewer for the active profile (`openJournalMarkdown`); `tab` "markdown", "summary" or "guide". */
  async function openJournalMarkdown(tab = 'markdown') {
    const profile = ports.profile();
    if (!profile) return;
    const snapshot = journalPrimarySnapshot({ profileName: profile.name, ...ports.journal() });
    const exportText = fullJournalExport(snapshot, new Date(ports.now()).toISOString());
    const modal = ports.showModal(frameMarkup(profile.name), true);
    const v = {
      profileId: profile.id, tab, exportText, fingerprint: traderSummaryFingerprint(snapshot),
      tradeCount: exportTradeCount(exportText), trades: snapshot.records.length,
      box: modal, content: modal.querySelector('#journal-docs-content'),
      markdown: null, markdownLoaded: false, markdownStatus: 'Loading saved file…', summary: null, watch: null,
    };
    view = v;
    render(v);
    await refreshSummary(v);
    if (tab === 'summary') watchSummary(v);
    await loadMarkdown(v);
  }

  function selectTab(tab) {
    const v = view;
    if (!v || !alive(v) || !TAB_FILES[tab]) return;
    v.tab = tab;
    render(v);
    if (tab === 'summary') refreshSummary(v).then(() => watchSummary(v));
  }

  // The viewer now open for `profileId`, if any (the one a generation started from, or the one
  // reopened after its credit quote).
  const shownFor = (profileId) => (view && alive(view) && view.profileId === profileId ? view : null);

  async function generateTraderSummary() {
    const v = view;
    if (!v || !alive(v) || jobs.has(v.profileId)) return;
    if (!v.trades) {
      ports.toast(NO_TRADES_TEXT);
      return;
    }
    const { profileId, fingerprint, tradeCount, exportText } = v;
    jobs.add(profileId);
    errors.delete(profileId);
    render(v);
    try {
      const result = await ports.callAI([{ role: 'user', content: `${TRADER_SUMMARY_INSTRUCTION}\n\n${exportText}` }], {
        traderSummary: true, profileId, destination: { kind: 'summary', fingerprint, tradeCount },
        // The credit quote took the viewer's place: it comes back on the summary tab.
        afterQuote: () => {
          openJournalMarkdown('summary').catch(() => {});
        },
      });
      const text = typeof result?.text === 'string' ? result.text.trim() : '';
      if (!text) throw new Error('No summary was returned.');
      await ports.invoke('write_json', {
        key: traderSummaryKey(profileId),
        value: {
          text, generatedAt: new Date(ports.now()).toISOString(), requestStartedAt: isoOf(result._requestStartedAt) ?? null,
          fingerprint, tradeCount, requestId: result.requestId ?? null, finishReason: result.finishReason ?? null,
        },
      });
      errors.delete(profileId);
      await ports.acknowledgeAiAnswer(result);
    } catch (error) {
      const message = ports.aiErrorMessage(error);
      errors.set(profileId, message);
      if (shownFor(profileId)) ports.toast(message);
    } finally {
      jobs.delete(profileId);
      const shownNow = shownFor(profileId);
      if (shownNow) await refreshSummary(shownNow);
    }
  }

  async function copyJournalDocument() {
    const v = view;
    if (!v || !alive(v)) return;
    try {
      await ports.clipboard(shown(v));
      ports.toast('Document copied.');
    } catch {
      ports.toast('Could not copy document.');
    }
  }

  /** Saves the tab's document: the full export (not the saved file), the summary, or the guide. */
  async function downloadJournalDocument() {
    const v = view;
    if (!v || !alive(v)) return;
    const text = v.tab === 'markdown' ? v.exportText : shown(v);
    if (v.tab === 'summary' && !v.summary?.text) return;
    await ports.save(TAB_FILES[v.tab], text);
  }

  /** The recovered-answer filer of trader summaries: written unless a newer one is on disk. */
  async function fileSummary(answer) {
    const stored = await readSummary(answer.profileId);
    if (stored && summaryStartedAt(stored) > timeOf(answer.requestStartedAt)) return { saved: false, text: NEWER_SUMMARY_TEXT };
    await ports.invoke('write_json', {
      key: traderSummaryKey(answer.profileId),
      value: {
        text: answer.text, generatedAt: new Date(ports.now()).toISOString(), requestStartedAt: isoOf(answer.requestStartedAt) ?? null,
        fingerprint: answer.destination?.fingerprint ?? null, tradeCount: answer.destination?.tradeCount ?? null,
        requestId: answer.requestId, finishReason: answer.result?.finishReason ?? null,
      },
    });
    return { saved: true, text: 'Trader Summary saved.', open: () => openJournalMarkdown('summary') };
  }

  /** Whether the stored summary is this answer already. */
  const holdsSummary = async (answer) => (await readSummary(answer.profileId))?.requestId === answer.requestId;

  return {
    openJournalMarkdown, selectTab, generateTraderSummary, copyJournalDocument, downloadJournalDocument, fileSummary, holdsSummary,
    traderSummaryJobs: jobs, traderSummaryErrors: errors,
  };
}
