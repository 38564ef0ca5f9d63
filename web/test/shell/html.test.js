import { test } from 'node:test';
import assert from 'node:assert/strict';
import { attrJson, cutText, esc, html, safeColor, trustedHtml } from '../../src/shell/html.js';

test('esc escapes the four characters and drops falsy values', () => {
  const cases = [
    [0, ''], [null, ''], [undefined, ''], [false, ''], ['', ''],
    ['a"b', 'a&quot;b'], ['<b>&</b>', '&lt;b&gt;&amp;&lt;/b&gt;'], ["it's", "it's"], [42, '42'],
  ];
  for (const [input, expected] of cases) assert.equal(esc(input), expected, `esc(${JSON.stringify(input)})`);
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
  assert.equal(String(html`<a onclick="f('${"x');alert(1);//"}')">`), '<a onclick="f(\'x&#39;);alert(1);//\')">');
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
