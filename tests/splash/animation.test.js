'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openTranslated, progress } = require('./harness');

const MB = 1e6;
const python = { name: 'cpython', bytes: 20 * MB, done: false };

function degrees(mark) {
  const m = /^rotate\(([-\d.e]+)deg\)$/.exec(mark.style.transform);
  return m ? Number(m[1]) : null;
}

function slide(page) {
  const m = /^translateX\(([-\d.e]+)%\)$/.exec(page.$('#bar').style.transform);
  return m ? Number(m[1]) : null;
}

test('the bar slides from -100 % to +340 % every 1.2 s, ease-in-out, in 50 ms frames', async (t) => {
  // CSS ease-in-out is cubic-bezier(0.42, 0, 0.58, 1): 0.1291 of the way at a quarter of the time.
  const cases = [
    { at: 0, x: -100 },
    { at: 300, x: -100 + 440 * 0.12916 },
    { at: 600, x: 120 },
    { at: 900, x: -100 + 440 * 0.87084 },
    { at: 1200, x: -100 },
    { at: 1800, x: 120 },
  ];
  const page = await openTranslated();
  assert.equal(slide(page), -100, 'placed before the first paint');
  for (const c of cases) {
    await t.test(`at ${c.at} ms`, () => {
      page.now = c.at;
      assert.equal(page.frame(), 50);
      assert.ok(Math.abs(slide(page) - c.x) < 0.05, page.$('#bar').style.transform);
    });
  }
});

test('only the active step turns, once every 0.9 s', async () => {
  const page = await openTranslated();
  page.now = 225;
  await page.draw(progress({ setup: true, step: 'download', python: { ...python, done: true } }));
  assert.equal(degrees(page.item('download').querySelector('.mark')), 90);
  for (const s of ['python', 'install', 'engine']) assert.equal(page.item(s).querySelector('.mark').style.transform, '');
  page.now = 900 + 450;
  page.frame();
  assert.equal(degrees(page.item('download').querySelector('.mark')), 180);

  // A step that is done stops turning at once, so its check mark stands upright.
  await page.draw(progress({ setup: true, step: 'install', python: { ...python, done: true } }));
  assert.equal(page.item('download').querySelector('.mark').style.transform, '');
  assert.equal(degrees(page.item('install').querySelector('.mark')), 180);
});

test('frames stop while nothing moves and start again when something does', async () => {
  const page = await openTranslated();
  // Without the steps list, a measured bar is all there is: still.
  await page.draw(progress({ setup: null, step: 'download', downloads: [{ name: 'torch', bytes: 10 * MB, done: false }] }));
  assert.equal(page.frame(), null);
  assert.equal(page.$('#bar').style.transform, '');
  assert.equal(page.frame(), null);

  await page.draw(progress({ step: 'engine' }));
  assert.equal(slide(page), -100);
  assert.equal(page.frame(), 50);
});

test('an error stops the spinner and the bar', async () => {
  const page = await openTranslated();
  await page.draw(progress({ setup: true, step: 'python', python }));
  assert.notEqual(degrees(page.item('python').querySelector('.mark')), null);
  await page.answer('startup_progress', progress({ error: 'uv failed' }));
  assert.equal(page.item('python').querySelector('.mark').style.transform, '');
  assert.equal(page.$('#bar').style.transform, '');
  assert.equal(page.frame(), null, 'the last frame schedules no other');
  assert.equal(page.frame(), null);
});
