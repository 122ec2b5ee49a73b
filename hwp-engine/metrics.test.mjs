// node --test hwp-engine/metrics.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { measureTextWidth, parseFont } from './metrics.mjs';

test('reads the size, weight and face from a CSS font', () => {
  assert.deepEqual(parseFont("13.3px '함초롬바탕', serif"), { size: 13.3, bold: false, serif: true });
  assert.deepEqual(parseFont('bold 20px "맑은 고딕", sans-serif'), { size: 20, bold: true, serif: false });
  assert.deepEqual(parseFont('italic 700 10px HY명조'), { size: 10, bold: true, serif: true });
});

test('widths come from the font: Hangul and wide letters wider than narrow ones, scaled by size', () => {
  const hangul = measureTextWidth('16px 나눔고딕', '가');
  const latinI = measureTextWidth('16px 나눔고딕', 'i');
  const latinW = measureTextWidth('16px 나눔고딕', 'W');
  assert.ok(hangul > 2 * latinI && latinW > 2 * latinI, `${hangul} ${latinW} ${latinI}`);
  assert.ok(Math.abs(measureTextWidth('32px 나눔고딕', '가나다') - 2 * measureTextWidth('16px 나눔고딕', '가나다')) < 1e-9);
  // Not a fixed width per character.
  assert.notEqual(measureTextWidth('16px 나눔고딕', 'iiii'), measureTextWidth('16px 나눔고딕', 'WWWW'));
  assert.notEqual(measureTextWidth('16px 나눔명조', 'Korea 2024'), measureTextWidth('16px 나눔고딕', 'Korea 2024'));
  assert.equal(measureTextWidth('16px 나눔고딕', ''), 0);
});
