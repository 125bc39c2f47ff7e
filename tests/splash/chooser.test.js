'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openPage, openTranslated, progress, settle } = require('./harness');

const click = async (page, id) => {
  page.doc.getElementById(id).click();
  await settle();
};
const shown = (page) => !page.$('#chooser').hidden;

test('the question shows once, whichever way comes first', async (t) => {
  const cases = [
    { name: 'folder_prompt, then the shell call', first: 'prompt' },
    { name: 'the shell call, then folder_prompt', first: 'call' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage();
      await page.answer('translations', { language: 'en', messages: {} });
      const prompt = () => page.answer('folder_prompt', '/home/ana/mix-riveter');
      const call = async () => {
        assert.equal(page.window.askForSongsFolder('/srv/songs'), undefined);
        await settle();
      };
      if (c.first === 'prompt') {
        await prompt();
        await call();
      } else {
        await call();
        await prompt();
      }
      const first = c.first === 'prompt' ? '/home/ana/mix-riveter' : '/srv/songs';
      assert.ok(shown(page));
      assert.equal(page.text('folder'), first);
      await click(page, 'use');
      assert.deepEqual({ ...page.open('use_songs_folder')[0].args }, { path: first });
    });
  }
});

test('folder_prompt without a question, or refused, leaves the chooser to the shell call', async (t) => {
  const answers = [
    ['null', (page) => page.answer('folder_prompt', null)],
    ['empty text', (page) => page.answer('folder_prompt', '')],
    ['refused', (page) => page.refuse('folder_prompt', 'Command folder_prompt not allowed by ACL')],
  ];
  for (const [name, answer] of answers) {
    await t.test(name, async () => {
      const page = await openPage();
      await answer(page);
      assert.equal(shown(page), false);
      page.window.askForSongsFolder('/home/ana/mix-riveter');
      assert.ok(shown(page));
      assert.equal(page.text('folder'), '/home/ana/mix-riveter');
    });
  }
});

test('the chooser takes the keyboard focus on its main button', async () => {
  const page = await openTranslated({ prompt: '/home/ana/mix-riveter' });
  assert.equal(page.doc.activeElement, page.doc.getElementById('use'));
});

test('choosing another folder', async (t) => {
  const cases = [
    { name: 'cancelled picker', answer: (p) => p.answer('pick_folder', null), folder: '/home/ana/mix-riveter' },
    { name: 'empty answer', answer: (p) => p.answer('pick_folder', ''), folder: '/home/ana/mix-riveter' },
    { name: 'refused', answer: (p) => p.refuse('pick_folder', 'no'), folder: '/home/ana/mix-riveter' },
    { name: 'a chosen folder', answer: (p) => p.answer('pick_folder', '/mnt/music/stems'), folder: '/mnt/music/stems' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openTranslated({ prompt: '/home/ana/mix-riveter' });
      await click(page, 'choose');
      assert.deepEqual({ ...page.open('pick_folder')[0].args }, { start: '/home/ana/mix-riveter' });
      await c.answer(page);
      assert.equal(page.text('folder'), c.folder);
      assert.equal(page.text('folder-error'), '');
      await click(page, 'use');
      assert.deepEqual({ ...page.open('use_songs_folder')[0].args }, { path: c.folder });
      await click(page, 'choose');
      assert.deepEqual({ ...page.open('pick_folder')[0].args }, { start: c.folder });
    });
  }
});

test('a refused folder keeps its error until an accepted one hides the chooser', async () => {
  const page = await openTranslated({ prompt: 'relative' });
  const errorShown = () => page.window.getComputedStyle(page.$('#folder-error')).display !== 'none';
  assert.equal(errorShown(), false);

  await click(page, 'use');
  await page.refuse('use_songs_folder', 'Pick a full folder path');
  assert.equal(page.text('folder-error'), 'Pick a full folder path');
  assert.ok(errorShown());
  assert.ok(shown(page));

  await click(page, 'use');
  await page.refuse('use_songs_folder', "Can't use /x: Permission denied (os error 13)");
  assert.equal(page.text('folder-error'), "Can't use /x: Permission denied (os error 13)");

  await click(page, 'use');
  assert.equal(page.text('folder-error'), "Can't use /x: Permission denied (os error 13)", 'a click does not clear it');
  await page.answer('use_songs_folder', null);
  assert.equal(shown(page), false);

  page.window.askForSongsFolder('/again');
  assert.equal(shown(page), false, 'it never opens a second time');
});

test('progress goes on being drawn while the chooser is open', async () => {
  const page = await openTranslated({ prompt: '/home/ana/mix-riveter' });
  await page.draw(progress({ setup: true, step: 'python', python: { name: 'cpython', bytes: 2e7, done: false } }));
  assert.ok(shown(page));
  assert.equal(page.text('status'), 'Setting up the audio engine');
  assert.equal(page.text('stats'), 'Downloading 20 MB · 0:00 elapsed');
});

test('a failure while the question is open shows at once, and the answer is still sent', async () => {
  const page = await openTranslated({ prompt: '/home/ana/mix-riveter' });
  await page.draw(progress({ setup: true, step: 'download', downloads: [{ name: 'torch', bytes: 9e7, done: false }] }));
  assert.ok(shown(page));
  await page.answer('startup_progress', progress({ error: 'Setting up the audio engine failed:\n\nerror: no network' }));
  assert.equal(page.text('status'), 'Something went wrong');
  assert.equal(page.text('error'), 'Setting up the audio engine failed:\n\nerror: no network');
  assert.equal(page.item('download').querySelector('.mark').style.transform, '', 'the spinner stops');
  assert.equal(page.frame(), null, 'nothing moves any more');
  assert.equal(await page.tick(), 0, 'polling has stopped');

  assert.ok(shown(page), 'the question stays open');
  await click(page, 'use');
  assert.deepEqual({ ...page.open('use_songs_folder')[0].args }, { path: '/home/ana/mix-riveter' });
  await page.answer('use_songs_folder', null);
  assert.equal(shown(page), false);
});
