import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fmt, isSafeLinkUrl, repairShouting, revealSteps, trimBareAddress } from '../../src/lib/format.js';

test('fmt never renders a link with an unsafe scheme or credentials', () => {
  const cases = [
    '[click](javascript:alert(1))',
    '[click](javascript:alert%281%29)',
    'see javascript:alert(1) now',
    '[x](data:text/html,hi)',
    'go https://user:pw@example.com/x',
    '[x](ftp://example.com)',
  ];
  for (const text of cases) {
    const out = fmt(text);
    assert.ok(!/href="(?!https?:|mailto:)/.test(out), out);
    assert.ok(!out.includes('<a') || !/user:pw|javascript|data:|ftp:/.test(out.match(/href="[^"]*"/)?.[0] || ''), out);
  }
  assert.ok(!fmt('[click](javascript:alert(1))').includes('<a'));
});

test('fmt cuts sentence punctuation and extra parentheses from bare links', () => {
  const cases = [
    ['see (https://example.com/a).', 'https://example.com/a', ').'],
    ['visit https://example.com/path?q=1, then', 'https://example.com/path?q=1', ','],
    ['wiki https://en.wikipedia.org/wiki/Foo_(bar)!', 'https://en.wikipedia.org/wiki/Foo_(bar)', '!'],
    ['mail mailto:a@b.co;', 'mailto:a@b.co', ';'],
    ['odd https://x.org/a]}', 'https://x.org/a', ''],
  ];
  for (const [text, url, after] of cases) {
    const out = fmt(text);
    assert.ok(out.includes(`href="${url}"`), out);
    assert.ok(out.includes(`>${url}</a>${after}`), out);
  }
});

test('fmt builds headings, labelled lines, emphasis and spacers', () => {
  assert.equal(fmt('## Summary:'), '<div class="ai-st">Summary</div>');
  assert.equal(fmt('**Key points**:'), '<div class="ai-st">Key points</div>');
  assert.equal(fmt('RISK: keep it *small*'), '<div class="ai-st">RISK</div><div class="ai-line">keep it <em>small</em></div>');
  assert.equal(fmt('a **b** <c>\n\nd'), '<div class="ai-line">a <strong>b</strong> &lt;c&gt;</div><div style="height:4px"></div><div class="ai-line">d</div>');
  assert.equal(fmt('[docs](https://example.com/d?a=1&b=2)'), '<div class="ai-line"><a class="ai-response-link" href="https://example.com/d?a=1&amp;b=2" target="_blank" rel="noopener noreferrer">docs</a></div>');
});

test('shouting body text is repaired, titles are not', () => {
  const shout = 'THE AI SAW A FVG ON THE 4H CHART IN MARCH. RISK WAS 2R ON XAUUSD AT THE 15M OPEN. TP HIT.';
  assert.equal(
    repairShouting(shout),
    'The AI saw a FVG on the 4H chart in March. Risk was 2R on XAUUSD at the 15m open. TP hit.',
  );
  assert.ok(fmt(shout).includes('The AI saw'));
  assert.ok(fmt('Quiet text that is not shouting at all.').includes('Quiet text'));
});

test('isSafeLinkUrl and trimBareAddress', () => {
  for (const [url, ok] of [['https://a.b/c', true], ['http://a.b', true], ['mailto:x@y.z', true], ['javascript:x', false], ['https://a b', false], ['https://u@a.b', false], ['nope', false]]) {
    assert.equal(isSafeLinkUrl(url), ok, url);
  }
  assert.deepEqual(trimBareAddress('https://x.y/a).'), { url: 'https://x.y/a', rest: ').' });
});

test('revealSteps reveals words in the rhythm 2,3,4,5 and pauses longer after punctuation', () => {
  const markup = '<p>a b c d. e <b>f</b> g h i j k l m n</p>';
  const steps = revealSteps(markup);
  const words = steps.map((s) => s.markup.replace(/<[^>]*>/g, '').trim().split(/\s+/).length);
  assert.deepEqual(words, [2, 4, 8, 13, 14]);
  assert.deepEqual(steps.map((s) => s.delay), [36, 68, 36, 36, 36]);
  assert.equal(steps.at(-1).markup, markup);
  assert.deepEqual(revealSteps('<br><hr>').map((s) => s.markup), ['<br><hr>']);
  assert.deepEqual(revealSteps(''), []);
});

test('revealSteps: each step says how much of its start is whole top-level elements', () => {
  const markup = '<div class="ai-st">ONE</div><div class="ai-line">a b <strong>c d</strong> e f g h</div><br><div>i j</div>';
  const steps = revealSteps(markup);
  for (const step of steps) {
    const whole = step.markup.slice(0, step.settled);
    assert.ok(markup.startsWith(whole));
    assert.equal((whole.match(/<div/g) ?? []).length, (whole.match(/<\/div>/g) ?? []).length, whole);
  }
  assert.deepEqual(steps.map((s) => s.settled), [28, 28, 91, markup.length]);
});
