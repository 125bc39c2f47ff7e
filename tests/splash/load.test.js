'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openPage, openTranslated, progress } = require('./harness');

test('the page loads nothing from outside', () => {
  const html = require('node:fs').readFileSync(require('node:path').join(__dirname, '..', '..', 'splash', 'index.html'), 'utf8');
  assert.doesNotMatch(html, /<(script|link|img|iframe)[^>]+(src|href)=/i);
  assert.doesNotMatch(html, /url\(/i);
  assert.doesNotMatch(html, /@import/i);
});

test('at load: English texts, hidden chooser and steps, and the three requests in order', async () => {
  const page = await openPage();
  assert.deepEqual(page.commands(), ['translations', 'startup_progress', 'folder_prompt']);
  for (const call of page.calls) assert.deepEqual({ ...call.args }, {});

  assert.equal(page.doc.documentElement.lang, 'en');
  assert.equal(page.doc.title, 'mix-riveter');
  assert.equal(page.text('status'), 'Starting…');
  assert.equal(page.text('note'), '');
  assert.equal(page.$('#chooser').hidden, true);
  assert.equal(page.$('#steps').hidden, true);
  assert.equal(page.$('.progress').classList.contains('known'), false);
  assert.equal(page.$('body').classList.contains('failed'), false);
  assert.equal(page.$('.brand').textContent, 'mix-riveter');
  assert.equal(page.$('.brand span').textContent, '-riveter');
  assert.deepEqual(
    [...page.doc.querySelectorAll('#steps li')].map((li) => [li.dataset.step, li.querySelector('.label').textContent]),
    [
      ['python', 'Download Python'],
      ['download', 'Download the audio libraries'],
      ['install', 'Install them'],
      ['engine', 'Start the audio engine'],
    ],
  );
  assert.equal(typeof page.window.askForSongsFolder, 'function');
  assert.equal(page.timers.length, 0, 'no poll is scheduled before the first reply');
});

test('polling: one request at a time, the next 250 ms after each reply or failure', async () => {
  const page = await openTranslated();
  assert.equal(page.open('startup_progress').length, 1);

  await page.answer('startup_progress', progress({ step: 'check' }));
  assert.equal(page.open('startup_progress').length, 0, 'no request before the delay');
  assert.equal(page.timers.length, 1);
  await page.tick();
  assert.equal(page.open('startup_progress').length, 1);

  // A refused request is logged and polling goes on; what was drawn stays.
  await page.refuse('startup_progress', 'boom');
  assert.equal(page.text('status'), 'Checking the audio engine…');
  assert.ok(page.consoleErrors.some((e) => e.includes('boom')));
  assert.equal(await page.tick(), 1);

  // A reply that cannot be drawn is logged the same way.
  await page.answer('startup_progress', null);
  assert.equal(await page.tick(), 1);
  assert.equal(page.open('startup_progress').length, 1);
  assert.equal(page.commands().filter((c) => c === 'startup_progress').length, 4);
});

test('an error reply shows the message, keeps the steps as drawn and stops polling', async () => {
  const page = await openTranslated();
  await page.draw(progress({ step: 'download', setup: true, step_ms: 2000, took_ms: { check: 1000 } }));
  const spinner = () => {
    const mark = page.item('download').querySelector('.mark');
    return mark.ownerDocument.defaultView.getComputedStyle(mark).getPropertyValue('animation').split(' ')[0];
  };
  assert.equal(spinner(), 'spin', 'the current step turns while start-up runs');
  const message = 'Setting up failed:\n\nline one\n  line two';
  await page.answer('startup_progress', progress({ step: 'download', setup: true, error: message, step_ms: 9000 }));

  assert.equal(page.text('status'), 'Something went wrong');
  assert.equal(page.text('note'), '');
  assert.equal(page.text('error'), message);
  assert.ok(page.$('body').classList.contains('failed'));
  assert.equal(page.$('#steps').hidden, false);
  assert.equal(page.state('download'), 'active');
  assert.equal(page.meta('download'), '0:02', 'steps list not redrawn from the error reply');
  assert.equal(spinner(), 'none', 'the current step stops turning');
  assert.equal(page.timers.length, 0);
  assert.equal(page.open('startup_progress').length, 0);
});

test('an empty error text is no error', async () => {
  const page = await openTranslated();
  await page.draw(progress({ step: 'check', error: '' }));
  assert.equal(page.$('body').classList.contains('failed'), false);
  assert.equal(page.text('status'), 'Checking the audio engine…');
});
