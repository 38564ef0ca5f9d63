import test from 'node:test';
import assert from 'node:assert/strict';
import { BACKTEST_STRATEGY_TEMPLATE } from '../../src/profiles/profile-documents.js';
import { saveStrategyDefinition, strategyCardState, strategyTemplate, strategyToStore } from '../../src/settings/strategy.js';

const isWellFormed = (s) => !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(s);

test('the stored text is trimmed and cut to 6,000 characters, never leaving half an emoji', () => {
  assert.equal(strategyToStore('a'.repeat(7000)), 'a'.repeat(6000));
  const emoji = strategyToStore(`${'b'.repeat(5999)}😀 and more`);
  assert.equal(emoji, 'b'.repeat(5999));
  assert.ok(isWellFormed(emoji));
  assert.equal(strategyToStore(`${'c'.repeat(5998)}😀x`), `${'c'.repeat(5998)}😀`);
  assert.equal(strategyToStore(`  ${'d'.repeat(6000)}  `), 'd'.repeat(6000));
  assert.equal(strategyToStore(null), '');
});

test('the untouched template keeps "not sent to AI"; answers enable it', () => {
  const cases = [
    ['', false, true],
    [BACKTEST_STRATEGY_TEMPLATE, false, false],
    [`\n${BACKTEST_STRATEGY_TEMPLATE}  \n`, false, false],
    [`${BACKTEST_STRATEGY_TEMPLATE}\nLondon open only.`, true, false],
  ];
  for (const [text, completed, canLoadTemplate] of cases) {
    const card = strategyCardState(text);
    assert.equal(card.completed, completed);
    assert.equal(card.canLoadTemplate, canLoadTemplate);
    assert.equal(card.statusLine, completed
      ? 'Completed strategy content is enabled for AI context.'
      : 'An empty or untouched question template is not sent to AI.');
  }
  assert.equal(strategyTemplate().text, BACKTEST_STRATEGY_TEMPLATE);
});

test('saving: only for a backtest profile; the toast says whether the text is AI context', () => {
  const state = { version: 4, strategyDefinition: '' };
  assert.equal(saveStrategyDefinition('journal', state, 'x'), null);
  const template = saveStrategyDefinition('backtest', state, BACKTEST_STRATEGY_TEMPLATE);
  assert.equal(template.toast, 'Strategy template saved, but AI context stays disabled until you add answers.');
  const answered = saveStrategyDefinition('backtest', state, ` ${'e'.repeat(7000)} `);
  assert.equal(answered.backtestState.strategyDefinition.length, 6000);
  assert.equal(answered.backtestState.version, 4);
  assert.equal(answered.toast, 'Strategy definition saved and enabled for backtest AI analysis.');
  assert.equal(state.strategyDefinition, '', 'the old state is not changed in place');
});
