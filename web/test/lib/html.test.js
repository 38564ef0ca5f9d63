import { test } from 'node:test';
import assert from 'node:assert/strict';
import { attrJson, cutText, esc, html, replaceWithMarkup, safeColor, setMarkup, trustedHtml } from '../../src/lib/html.js';

test('esc follows the html tag: five characters escaped, 0 kept, only absence dropped', () => {
  const cases = [
    [0, '0'], [null, ''], [undefined, ''], [false, ''], ['', ''],
    ['a"b', 'a&quot;b'], ['<b>&</b>', '&lt;b&gt;&amp;&lt;/b&gt;'], ["it's", 'it&#39;s'], [42, '42'],
  ];
  for (const [input, expected] of cases) {
    assert.equal(esc(input), expected, `esc(${JSON.stringify(input)})`);
    assert.equal(esc(input), String(html`${input}`), `esc and html agree on ${JSON.stringify(input)}`);
  }
});

test('html escapes interpolations, keeps nested html and joins arrays', () => {
  const name = '<img src=x onerror=alert(1)>';
  const items = ['a', '<b>'].map((x) => html`<li data-id="${x}">${x}</li>`);
  const out = html`<p title="${name}">${name}</p><ul>${items}</ul>${0}${null}${trustedHtml('<i>ok</i>')}`;
  assert.equal(
    String(out),
    '<p title="&lt;img src=x onerror=alert(1)&gt;">&lt;img src=x onerror=alert(1)&gt;</p>' +
      '<ul><li data-id="a">a</li><li data-id="&lt;b&gt;">&lt;b&gt;</li></ul>0<i>ok</i>',
  );
});

// A browser decodes entities in an attribute before it runs a handler, so escaping cannot make
// text inside an inline handler safe: &#39; turns back into a quote and the script runs. Markup
// therefore carries no handler attributes; text only ever becomes attribute values and text.
test('an escaped quote inside a handler attribute decodes back into a working quote', () => {
  const markup = String(html`<a onclick="f('${"x');alert(1);//"}')">`);
  const attribute = /onclick="([^"]*)"/.exec(markup)[1];
  const decoded = attribute.replace(/&#39;/g, "'").replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  assert.equal(decoded, "f('x');alert(1);//')", 'the handler the browser runs calls alert');
});

test('markup reaches an element only when built with the html tag', () => {
  const element = { innerHTML: '', outerHTML: '' };
  setMarkup(element, html`<b>${'<i>'}</b>`);
  assert.equal(element.innerHTML, '<b>&lt;i&gt;</b>');
  replaceWithMarkup(element, trustedHtml('<p></p>'));
  assert.equal(element.outerHTML, '<p></p>');
  for (const raw of ['<img src=x onerror=alert(1)>', null, { markup: '<b>' }]) {
    assert.throws(() => setMarkup(element, raw), TypeError);
    assert.throws(() => replaceWithMarkup(element, raw), TypeError);
  }
});

test('attrJson yields a JSON literal that survives a double-quoted attribute', () => {
  const value = { id: 'a"b</script>', n: 0 };
  const markup = String(attrJson(value));
  assert.ok(!markup.includes('"') && !markup.includes('<'));
  const decoded = markup.replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&#39;/g, "'").replace(/&amp;/g, '&');
  assert.deepEqual(JSON.parse(decoded), value);
});

test('safeColor lets only colour values through', () => {
  const cases = [
    ['#22c55e', '#22c55e'], ['#FFF', '#FFF'], ['rgba(1, 2, 3, 0.5)', 'rgba(1, 2, 3, 0.5)'], ['rgb(10,20,30)', 'rgb(10,20,30)'],
    ['red;background:url(x)', 'FB'], ['#12345', 'FB'], ['expression(alert(1))', 'FB'], [null, 'FB'], ['rgb(1,2,3);x:y', 'FB'],
  ];
  for (const [input, expected] of cases) assert.equal(safeColor(input, 'FB'), expected, String(input));
});

test('cutText never splits a surrogate pair', () => {
  const cases = [['abc', 2, 'ab'], ['a😀b', 2, 'a'], ['a😀b', 3, 'a😀'], ['ab', 5, 'ab'], ['😀', 1, '']];
  for (const [text, max, expected] of cases) assert.equal(cutText(text, max), expected, `${text}/${max}`);
});
