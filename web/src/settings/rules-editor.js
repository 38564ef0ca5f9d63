// The trading-rules tab of the journal settings card: the summary of the saved rules and the
// editor, which works on a draft kept here, apart from the profile. Another save meanwhile (a
// theme switch, a section edit) writes the saved rules, never the draft; "Discard changes" drops it.
import { closeModal, showModal, slotMarkup, toast } from '../app/index.js';
import { FREE_TEXT_MAX_CHARS, html } from '../lib/index.js';
import { changeProfileDocument, currentProfileName, profileState } from '../profiles/index.js';
import { gradeChipColors } from '../trades/index.js';
import {
  addGrade, criterionDialog, gradeColor, openRulesDraft, removeCriterion, removeGrade, rulesSummary, saveCriterionDialog,
  saveRulesDraft, stageRows, updateCriterion, updateGrade,
} from './trading-rules.js';

let draft = null;
let dialog = null;
// Bumped on every change of the draft by an action: fields drawn from an older draft are not read.
let version = 0;

function setDraft(next) {
  draft = next;
  version += 1;
}

export const isEditingRules = () => draft !== null;

/** Forgets the draft (discard, a reset of the journal settings, another profile). */
export function dropRulesDraft() {
  setDraft(null);
  dialog = null;
}

const field = (root, id) => root.querySelector(`#${id}`);

/** Copies what is typed in the editor's fields into the draft, so a redraw never loses typing. */
export function syncRulesDraft(root = document) {
  const editor = root.querySelector('#tr-editor');
  if (!draft || !editor || Number(editor.dataset.version) !== version) return;
  draft.criteria.forEach((_, i) => {
    const label = field(root, `tr-criterion-label-${i}`);
    const detail = field(root, `tr-criterion-detail-${i}`);
    if (label || detail) draft = updateCriterion(draft, i, { label: label?.value, detail: detail?.value });
  });
  draft.grades.forEach((_, i) => {
    const name = field(root, `tr-grade-name-${i}`);
    if (!name) return;
    draft = updateGrade(draft, i, {
      name: name.value,
      score: field(root, `tr-grade-score-${i}`)?.value,
      color: field(root, `tr-grade-color-${i}`)?.value,
    });
  });
}

function summaryMarkup() {
  const { countLine, chips } = rulesSummary(profileState.tradingRules);
  return html`<div class="tr-summary">
  <p class="settings-text">Create one shared <b>Trade Criteria</b> checklist for <b>${currentProfileName()}</b>, then choose a grade manually after reviewing it. Open the compact checklist beside TradingView while you decide whether to take a trade.</p>
  <div class="tr-count">${countLine}</div>
  <div class="tr-chips">${chips.map((c) => {
    const { background, ink } = gradeChipColors(c.color);
    return html`<span class="grade-chip" style="background:${background};color:${ink};border-color:${background}">${c.name}</span>`;
  })}</div>
  <div class="settings-row">
    <button class="btn btn-sm" data-action="openTradingRulesEditor"><i class="ti ti-pencil"></i> Edit criteria &amp; grades</button>
    ${slotMarkup('settings:rules')}
    <button class="btn btn-sm settings-right" data-action="resetJournalSettings">Reset to defaults</button>
  </div>
</div>`;
}

function criterionRows(stage) {
  const rows = stageRows(draft, stage);
  if (!rows.length) return html`<div class="settings-muted">No ${stage} criteria yet.</div>`;
  return rows.map((row) => html`<div class="tr-row">
  <button class="btn btn-sm" disabled><i class="ti ti-arrow-up"></i></button><button class="btn btn-sm" disabled><i class="ti ti-arrow-down"></i></button>
  <input class="fi tr-label" aria-label="Criterion name" id="tr-criterion-label-${row.index}" maxlength="${FREE_TEXT_MAX_CHARS}" value="${row.label}" placeholder="Trade criterion">
  <button class="btn btn-sm" title="Edit criterion name and description" data-index="${row.index}" data-action="openTradingCriterionDialog">Edit</button>
  <button class="btn btn-sm" title="Remove criterion" data-index="${row.index}" data-action="removeTradingCriterion"><i class="ti ti-trash"></i></button>
  <input type="hidden" id="tr-criterion-detail-${row.index}" value="${row.detail}">
</div>`);
}

const addRow = (id, placeholder, action, stage = '') => html`<div class="settings-row">
  <input class="fi" id="${id}" aria-label="${placeholder}" placeholder="${placeholder}" data-stage="${stage}" data-enter-action="${action}" maxlength="${FREE_TEXT_MAX_CHARS}">
  <button class="btn btn-sm" data-stage="${stage}" data-action="${action}">Add</button>
</div>`;

function gradeRows() {
  return draft.grades.map((g, i) => html`<div class="tr-row">
  <input type="color" aria-label="Grade colour" id="tr-grade-color-${i}" value="${gradeColor(g.color)}" title="Grade color">
  <input class="fi tr-label" aria-label="Grade name" id="tr-grade-name-${i}" maxlength="${FREE_TEXT_MAX_CHARS}" value="${g.name}" placeholder="Grade">
  <input class="fi tr-score" aria-label="Grade score out of 10" type="number" min="0" max="10" step="1" id="tr-grade-score-${i}" value="${g.score}" placeholder="/10" title="Your setup-quality score out of 10">
  <span class="badge">MANUAL</span>
  <button class="btn btn-sm" title="Remove grade" data-index="${i}" data-action="removeTradingRuleGrade"><i class="ti ti-trash"></i></button>
</div>`);
}

function editorMarkup() {
  return html`<div id="tr-editor" data-version="${version}">
  <p class="settings-muted">Use Entry Checklist before placing the trade and Exit Checklist when managing or closing it. Grades are always chosen manually by you.</p>
  <h4>Entry Checklist</h4>${criterionRows('entry')}${addRow('tr-add-entry', 'Add an entry criterion…', 'addTradingCriterion', 'entry')}
  <h4>Exit Checklist</h4>${criterionRows('exit')}${addRow('tr-add-exit', 'Add an exit criterion…', 'addTradingCriterion', 'exit')}
  <h4>Manual Grades</h4>${gradeRows()}${addRow('tr-add-grade', 'Add a manual grade (e.g. S+)…', 'addTradingRuleGrade')}
  <div class="settings-row">
    <button class="btn btn-sm" data-action="cancelTradingRulesEditor">Discard changes</button>
    <button class="btn btn-sm btn-primary" data-action="saveTradingRulesEditor">Save changes</button>
  </div>
</div>`;
}

/** The tab's content: the editor while a draft is open, else the summary. */
export const rulesTabMarkup = () => (draft ? editorMarkup() : summaryMarkup());

/**
 * The editor's actions; `redraw()` draws the settings page again (syncing the draft first) and
 * `saveProfile(text, members)` saves the profile's changed members and toasts `text` only once the write succeeded.
 */
// The editor closed: the keyboard goes back to the button that opens it again.
const focusEditorButton = () => document.querySelector('[data-action="openTradingRulesEditor"]')?.focus();

export function rulesEditorActions({ redraw, saveProfile }) {
  const index = (element) => Number(element.dataset.index);
  const refuse = (result) => {
    if (result.error) toast(result.error);
    else setDraft(result.draft);
    redraw();
  };
  function openDialog(spec) {
    syncRulesDraft();
    dialog = criterionDialog(draft, spec);
    if (!dialog) return;
    showModal(html`<h3>${dialog.title}</h3>
<label class="settings-label" for="tr-dialog-label">Criterion name</label>
<input class="fi" id="tr-dialog-label" maxlength="${FREE_TEXT_MAX_CHARS}" value="${dialog.label}" placeholder="e.g. Entry confirmation is present" data-enter-action="saveTradingCriterionDialog">
<label class="settings-label" for="tr-dialog-detail">Description (optional)</label>
<textarea class="fi" id="tr-dialog-detail" maxlength="${FREE_TEXT_MAX_CHARS}" placeholder="Explain this rule and what to check…">${dialog.detail}</textarea>
<p class="settings-muted">Shown beneath the criterion in your trade checklist. Save changes in Trading Rules to keep your edits.</p>
<div class="settings-row"><button class="btn btn-sm" data-action="closeModal">Cancel</button><button class="btn btn-sm btn-primary" data-action="saveTradingCriterionDialog">Save criterion</button></div>`, 'modal-criterion');
    document.getElementById('tr-dialog-label')?.focus();
  }
  return {
    openTradingRulesEditor: () => {
      if (!draft) setDraft(openRulesDraft(profileState.tradingRules));
      redraw();
      // The button that opened the editor is gone: the keyboard goes on in the editor's first field.
      document.querySelector('[id^="tr-criterion-label-"], #tr-add-entry')?.focus();
    },
    cancelTradingRulesEditor: () => {
      dropRulesDraft();
      redraw();
      focusEditorButton();
    },
    addTradingCriterion: (element) => {
      const typed = document.getElementById(`tr-add-${element.dataset.stage === 'exit' ? 'exit' : 'entry'}`)?.value;
      openDialog({ stage: element.dataset.stage, typed });
    },
    openTradingCriterionDialog: (element) => openDialog({ index: index(element) }),
    saveTradingCriterionDialog: () => {
      if (!draft || !dialog) return;
      const label = document.getElementById('tr-dialog-label');
      const result = saveCriterionDialog(draft, dialog, { label: label?.value, detail: document.getElementById('tr-dialog-detail')?.value });
      if (result.error) {
        toast(result.error);
        label?.focus();
        return;
      }
      setDraft(result.draft);
      dialog = null;
      closeModal();
      redraw();
    },
    removeTradingCriterion: (element) => {
      syncRulesDraft();
      refuse(removeCriterion(draft, index(element)));
    },
    addTradingRuleGrade: () => {
      syncRulesDraft();
      setDraft(addGrade(draft, document.getElementById('tr-add-grade')?.value));
      redraw();
    },
    removeTradingRuleGrade: (element) => {
      syncRulesDraft();
      refuse(removeGrade(draft, index(element)));
    },
    saveTradingRulesEditor: () => {
      syncRulesDraft();
      const result = saveRulesDraft(draft);
      if (result.error) {
        toast(result.error);
        return undefined;
      }
      dropRulesDraft();
      changeProfileDocument({ tradingRules: result.rules });
      const saved = saveProfile(result.toast, ['tradingRules']);
      redraw();
      focusEditorButton();
      return saved;
    },
  };
}
