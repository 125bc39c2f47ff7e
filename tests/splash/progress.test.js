'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openTranslated, progress } = require('./harness');

const MB = 1e6;
const dl = (name, bytes, done = false) => ({ name, bytes, done });

// Draws one reply on a fresh English page.
async function drawn(reply, options) {
  const page = await openTranslated(options);
  await page.draw(progress(reply));
  return page;
}

test('title, note and steps list by mode', async (t) => {
  const cases = [
    { name: 'engine at 8000 ms', reply: { step: 'engine', step_ms: 8000 }, title: 'Starting…', note: '', steps: false },
    { name: 'engine at 8001 ms', reply: { step: 'engine', step_ms: 8001 }, title: 'Starting…', note: 'Still starting, hang on…', steps: false },
    { name: 'check, long', reply: { step: 'check', step_ms: 20000 }, title: 'Checking the audio engine…', note: '', steps: false },
    { name: 'before the first step', reply: { step: '' }, title: 'Checking the audio engine…', note: '', steps: false },
    {
      name: 'first launch with sizes',
      reply: { setup: true, step: 'download', python: dl('cpython', 20 * MB), downloads: [dl('torch', 30 * MB)] },
      title: 'Setting up the audio engine',
      note: 'Only the first launch does this: about 50 MB to download.',
      steps: true,
    },
    {
      name: 'first launch, only Python announced',
      reply: { setup: true, step: 'python', python: dl('cpython', 20 * MB) },
      title: 'Setting up the audio engine',
      note: 'Only the first launch does this.',
      steps: true,
    },
    {
      name: 'engine step after setup keeps the setup title',
      reply: { setup: true, step: 'engine', step_ms: 9000 },
      title: 'Setting up the audio engine',
      note: 'Only the first launch does this.',
      steps: true,
    },
    {
      name: 'graphics card',
      reply: { setup: false, gpu: true, step: 'download' },
      title: 'Setting up graphics card support',
      note: 'A one-time download of about 2 GB. On a slower connection it can take a while; it keeps going as long as the numbers below move.',
      steps: true,
    },
    {
      name: 'update',
      reply: { setup: false, gpu: false, step: 'install' },
      title: 'Updating the audio engine',
      note: 'This version needs some new parts; only those are downloaded.',
      steps: true,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await drawn(c.reply);
      assert.equal(page.text('status'), c.title);
      assert.equal(page.text('note'), c.note);
      assert.equal(page.$('#steps').hidden, !c.steps);
    });
  }
});

test('the next reply redraws from itself alone', async () => {
  const page = await openTranslated();
  await page.draw(progress({ setup: true, step: 'engine', step_ms: 9000, python: dl('cpython', MB) }));
  await page.draw(progress({ step: 'engine', step_ms: 9000 }));
  assert.equal(page.text('status'), 'Starting…');
  assert.equal(page.text('note'), 'Still starting, hang on…');
  assert.equal(page.$('#steps').hidden, true);
  assert.equal(page.text('detail'), '');
});

test('steps show done, active and pending from the current step', async (t) => {
  const order = ['python', 'download', 'install', 'engine'];
  const cases = [
    ['', ['pending', 'pending', 'pending', 'pending']],
    ['check', ['pending', 'pending', 'pending', 'pending']],
    ['python', ['active', 'pending', 'pending', 'pending']],
    ['download', ['done', 'active', 'pending', 'pending']],
    ['install', ['done', 'done', 'active', 'pending']],
    ['engine', ['done', 'done', 'done', 'active']],
    ['unknown', ['pending', 'pending', 'pending', 'pending']],
  ];
  for (const [step, states] of cases) {
    await t.test(step || '(empty)', async () => {
      const page = await drawn({ setup: true, step, python: dl('cpython', MB) });
      assert.deepEqual(order.map((s) => page.state(s)), states);
    });
  }
});

test('step meta: sizes, finished durations and the running clock', async (t) => {
  const python = dl('cpython', 20 * MB, true);
  const cases = [
    {
      name: 'at check: only sizes',
      reply: { step: 'check', step_ms: 700, downloads: [dl('torch', 100 * MB)], received: 40 * MB },
      meta: { python: '20 MB', download: '20 MB / 100 MB', install: '', engine: '' },
    },
    {
      name: 'while downloading',
      reply: {
        step: 'download', step_ms: 5000, took_ms: { check: 500, python: 4000 },
        downloads: [dl('torch', 100 * MB)], received: 60 * MB,
      },
      meta: { python: '20 MB · 0:04', download: '40 MB / 100 MB · 0:05', install: '', engine: '' },
    },
    {
      name: 'while installing',
      reply: {
        step: 'install', step_ms: 61000, took_ms: { check: 500, python: 4000, download: 75000 },
        downloads: [dl('torch', 30 * MB, true)], received: 50 * MB,
      },
      meta: { python: '20 MB · 0:04', download: '30 MB · 1:15', install: '1:01', engine: '' },
    },
    {
      name: 'finished steps missing from took_ms show no time',
      reply: { step: 'engine', step_ms: 3000, took_ms: {}, downloads: [dl('torch', 30 * MB, true)] },
      meta: { python: '20 MB', download: '30 MB', install: '', engine: '0:03' },
    },
    {
      name: 'no downloads announced',
      reply: { step: 'install', step_ms: 1000, took_ms: { download: 2000 } },
      meta: { python: '20 MB', download: '0:02', install: '0:01', engine: '' },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await drawn({ setup: true, python, ...c.reply });
      for (const [step, meta] of Object.entries(c.meta)) assert.equal(page.meta(step), meta, step);
    });
  }
});

test('the python item hides while there is no Python download', async () => {
  const page = await drawn({ setup: false, step: 'download', downloads: [dl('torch', MB)] });
  assert.equal(page.item('python').hidden, true);
  for (const s of ['download', 'install', 'engine']) assert.equal(page.item(s).hidden, false);
});

test('bar and stats line', async (t) => {
  const cases = [
    {
      name: 'estimate above the total caps got at 99 %',
      reply: { step: 'download', downloads: [dl('torch', 10 * MB)], received: 50 * MB },
      bar: 99, stats: '10 MB of 10 MB',
    },
    {
      name: 'the last download done fills the bar',
      reply: { step: 'download', downloads: [dl('torch', 10 * MB, true)], received: 50 * MB },
      bar: 100, stats: '10 MB of 10 MB',
    },
    {
      name: 'received below the Python download counts as nothing',
      reply: {
        step: 'download', python: dl('cpython', 20 * MB, true), received: 15 * MB,
        downloads: [dl('a', 10 * MB, true), dl('b', 10 * MB)],
      },
      bar: 50, stats: '10 MB of 20 MB · 1 of 2 downloads',
    },
    {
      name: 'estimate between finished and total',
      reply: {
        step: 'download', python: dl('cpython', 20 * MB, true), received: 140 * MB,
        downloads: [dl('a', 100 * MB, true), dl('b', 50 * MB), dl('c', 50 * MB)],
      },
      bar: 60, stats: '120 MB of 200 MB · 1 of 3 downloads',
    },
    {
      name: 'a tiny got still shows 2 %',
      reply: { step: 'download', downloads: [dl('torch', 100 * MB)], received: 1000 },
      bar: 2, stats: '0 MB of 100 MB',
    },
    {
      name: 'download step without announced downloads slides',
      reply: { step: 'download', received: 3 * MB },
      bar: null, stats: '0 MB of 0 MB',
    },
    {
      name: 'other steps slide',
      reply: { step: 'install', downloads: [dl('torch', 10 * MB, true)] },
      bar: null, stats: '',
    },
    { name: 'check at 3000 ms elapsed', reply: { step: 'check', elapsed_ms: 3000 }, bar: null, stats: '' },
    { name: 'check at 3001 ms elapsed', reply: { step: 'check', elapsed_ms: 3001 }, bar: null, stats: '0:03 elapsed' },
    { name: 'engine after a while', reply: { step: 'engine', elapsed_ms: 12500 }, bar: null, stats: '0:12 elapsed' },
    {
      name: 'setup mode always shows the elapsed time',
      reply: { setup: false, step: 'install', elapsed_ms: 1000 },
      bar: null, stats: '0:01 elapsed',
    },
    {
      name: 'Python download',
      reply: { setup: true, step: 'python', python: dl('cpython', 25.4 * MB), elapsed_ms: 4000 },
      bar: null, stats: 'Downloading 25 MB · 0:04 elapsed',
    },
    {
      name: 'python step without a Python download',
      reply: { setup: null, step: 'python', elapsed_ms: 100 },
      bar: null, stats: '',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await drawn(c.reply);
      const track = page.$('.progress');
      const width = page.$('#bar').style.width;
      if (c.bar === null) {
        assert.equal(track.classList.contains('known'), false);
        assert.equal(width, '');
      } else {
        assert.equal(track.classList.contains('known'), true);
        assert.ok(Math.abs(parseFloat(width) - c.bar) < 1e-9, width);
      }
      assert.equal(page.text('stats'), c.stats);
    });
  }
});

test('a measured bar returns to sliding when the step moves on', async () => {
  const page = await openTranslated();
  await page.draw(progress({ step: 'download', downloads: [dl('torch', 10 * MB)], received: 5 * MB }));
  assert.equal(page.$('#bar').style.width, '50%');
  await page.draw(progress({ step: 'install', downloads: [dl('torch', 10 * MB, true)] }));
  assert.equal(page.$('.progress').classList.contains('known'), false);
  assert.equal(page.$('#bar').style.width, '');
});

test('detail line', async (t) => {
  const cases = [
    {
      name: 'five waiting: the three largest, ties in reply order, and the rest counted',
      reply: {
        step: 'download',
        downloads: [dl('a', 10 * MB), dl('b', 50 * MB), dl('c', 30 * MB), dl('d', 50 * MB), dl('e', 5 * MB), dl('f', 900 * MB, true)],
      },
      detail: 'Waiting on b (50 MB), d (50 MB), c (30 MB) and 2 more',
    },
    {
      name: 'three waiting',
      reply: { step: 'download', downloads: [dl('x', 1 * MB), dl('y', 3 * MB), dl('z', 2 * MB)] },
      detail: 'Waiting on y (3 MB), z (2 MB), x (1 MB)',
    },
    {
      name: 'one waiting',
      reply: { step: 'download', downloads: [dl('torch', 700 * MB), dl('numpy', 20 * MB, true)] },
      detail: 'Waiting on torch (700 MB)',
    },
    {
      name: 'none waiting',
      reply: { step: 'download', detail: 'Downloaded numpy', downloads: [dl('numpy', 20 * MB, true)] },
      detail: 'Finishing the smaller downloads',
    },
    { name: 'no downloads yet', reply: { step: 'download', detail: 'Resolved 80 packages' }, detail: 'Finishing the smaller downloads' },
    {
      name: 'engine in setup mode',
      reply: { setup: true, step: 'engine', detail: 'Installed 80 packages' },
      detail: 'The first start after setup takes a little longer.',
    },
    { name: 'engine without setup', reply: { step: 'engine', detail: 'Installed 80 packages' }, detail: 'Installed 80 packages' },
    { name: 'other steps: the shell text unchanged', reply: { setup: true, step: 'install', detail: '  Built {x}  ' }, detail: '  Built {x}  ' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await drawn(c.reply);
      assert.equal(page.text('detail'), c.detail);
    });
  }
});

test('formats: sizes round halves up, the clock has minutes and seconds only', async (t) => {
  const sizes = [
    [0, '0 MB'],
    [499_999, '0 MB'],
    [500_000, '1 MB'],
    [1_499_999, '1 MB'],
    [1_500_000, '2 MB'],
    [1_234_567_890, '1,235 MB'],
  ];
  for (const [bytes, text] of sizes) {
    await t.test(`${bytes} bytes`, async () => {
      const page = await drawn({ setup: true, step: 'check', python: dl('cpython', bytes) });
      assert.equal(page.meta('python'), text);
    });
  }
  const clocks = [
    [0, '0:00'],
    [999, '0:00'],
    [59_999, '0:59'],
    [75_000, '1:15'],
    [3_600_000, '60:00'],
    [3_661_000, '61:01'],
  ];
  for (const [ms, text] of clocks) {
    await t.test(`${ms} ms`, async () => {
      const page = await drawn({ setup: true, step: 'check', elapsed_ms: ms });
      assert.equal(page.text('stats'), `${text} elapsed`);
    });
  }
});

// Draws download replies at the given page times; gives the stats line after each.
async function statsOver(samples, { total = 1000 * MB, done = false, language } = {}) {
  const page = await openTranslated(language ? { language } : undefined);
  const lines = [];
  for (const [at, received, step = 'download'] of samples) {
    page.now = at;
    await page.draw(progress({ step, received, downloads: [dl('torch', total, done)] }));
    lines.push(page.text('stats'));
  }
  return lines;
}

test('speed and time left', async (t) => {
  const cases = [
    { name: 'one sample: no speed', samples: [[0, 0]], total: 91 * MB, last: '0 MB of 91 MB' },
    { name: 'samples 1.5 s apart: no speed yet', samples: [[0, 0], [1500, 3 * MB]], total: 91 * MB, last: '3 MB of 91 MB' },
    { name: '89 s left', samples: [[0, 0], [2000, 2 * MB]], total: 91 * MB, last: '2 MB of 91 MB · 1.0 MB/s · under 2 minutes left' },
    { name: '90 s left', samples: [[0, 0], [2000, 2 * MB]], total: 92 * MB, last: '2 MB of 92 MB · 1.0 MB/s · about 2 minutes left' },
    { name: '150 s left', samples: [[0, 0], [2000, 2 * MB]], total: 152 * MB, last: '2 MB of 152 MB · 1.0 MB/s · about 3 minutes left' },
    { name: 'exactly 50,000 B/s: no time left', samples: [[0, 0], [2000, 100_000]], total: 10 * MB, last: '0 MB of 10 MB · 0.1 MB/s' },
    {
      name: 'just above 50,000 B/s: time left',
      samples: [[0, 0], [2000, 100_002]], total: 10 * MB,
      last: '0 MB of 10 MB · 0.1 MB/s · about 3 minutes left',
    },
    {
      name: 'no download waiting: no speed',
      samples: [[0, 0], [2000, 2 * MB]], total: 10 * MB, done: true,
      last: '10 MB of 10 MB',
    },
    {
      name: 'progress replies of other steps are not sampled',
      samples: [[0, 0, 'python'], [2000, 2 * MB]], total: 91 * MB,
      last: '2 MB of 91 MB',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const lines = await statsOver(c.samples, c);
      assert.equal(lines.at(-1), c.last);
    });
  }
});

test('speed over the last 5 s; a new uv run counting from zero gives 0 until old samples leave', async () => {
  const lines = await statsOver([
    [0, 10 * MB],
    [2000, 30 * MB],
    [3000, 1 * MB],
    [6000, 4 * MB],
    [8500, 6.5 * MB],
  ]);
  const speeds = lines.map((l) => (l.match(/([\d.]+) MB\/s/) || [null, null])[1]);
  assert.deepEqual(speeds, [null, '10.0', '0.0', '0.0', '1.0']);
});

test('pt_BR: sizes and speed in that locale, counts and clock plain', async () => {
  const page = await openTranslated({ language: 'pt_BR' });
  assert.equal(page.doc.documentElement.lang, 'pt-BR');
  const waiting = Array.from({ length: 1003 }, (_, i) => dl(`pkg${i}`, i === 0 ? 1_234_567_890 : 1000));
  page.now = 0;
  await page.draw(progress({ setup: true, step: 'download', received: 0, downloads: waiting, elapsed_ms: 75_000 }));
  page.now = 2000;
  await page.draw(progress({ setup: true, step: 'download', received: 3 * MB, downloads: waiting, elapsed_ms: 75_000 }));
  assert.equal(page.text('stats'), '3 MB of 1.236 MB · 0 of 1003 downloads · 1,5 MB/s · about 14 minutes left · 1:15 elapsed');
  assert.match(page.text('detail'), /^Waiting on pkg0 \(1\.235 MB\), pkg1 \(0 MB\), pkg2 \(0 MB\) and 1000 more$/);
});
