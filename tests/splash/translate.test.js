'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openPage, progress } = require('./harness');

const PT = {
  'Where should mix-riveter keep your songs?': 'Onde o mix-riveter deve guardar suas músicas?',
  'Use this folder': 'Usar esta pasta',
  'Choose another folder…': '',
  'Download Python': 'Baixar o Python',
  'Checking the audio engine…': 'Verificando o motor de áudio…',
  'Setting up the audio engine': 'Configurando o motor de áudio',
  'mix': 'MIX',
  'mix-riveter': 'MIX-RIVETER',
  '{size} MB': '{size} Mo',
  '{time} elapsed': '{time} decorridos, {unknown}',
  'Something went wrong': 'Algo deu errado',
  'Disk full': 'Disco cheio',
};

test('translations arriving after a first drawing translate the page in place', async () => {
  const page = await openPage();
  await page.draw(progress({ step: 'check' }));
  assert.equal(page.text('status'), 'Checking the audio engine…');

  await page.answer('translations', { language: 'pt_BR', messages: PT });
  assert.equal(page.doc.documentElement.lang, 'pt-BR');
  assert.equal(page.text('status'), 'Verificando o motor de áudio…');
  assert.equal(page.$('#chooser h2').textContent, 'Onde o mix-riveter deve guardar suas músicas?');
  assert.equal(page.text('use'), 'Usar esta pasta');
  assert.equal(page.text('choose'), 'Choose another folder…', 'an empty translation stays English');
  assert.equal(page.item('python').querySelector('.label').textContent, 'Baixar o Python');
  assert.equal(page.$('.brand').textContent, 'mix-riveter', 'the brand line is never translated');
  assert.equal(page.doc.title, 'mix-riveter');
  assert.match(page.$('script').textContent, /translatePage/, 'the script is left alone');
});

test('texts drawn after the translations use them; unknown placeholders stay', async () => {
  const page = await openPage();
  await page.answer('translations', { language: 'pt_BR', messages: PT });
  await page.draw(progress({ setup: true, step: 'check', elapsed_ms: 75_000, python: { name: 'cpython', bytes: 1_234_567_890, done: false } }));
  assert.equal(page.text('status'), 'Configurando o motor de áudio');
  assert.equal(page.text('stats'), '1:15 decorridos, {unknown}');
  assert.equal(page.meta('python'), '1.235 Mo');
});

test('texts from the shell are not translated when drawn', async () => {
  const page = await openPage();
  await page.answer('translations', { language: 'pt_BR', messages: PT });
  await page.draw(progress({ step: 'install', setup: true, detail: 'Disk full' }));
  assert.equal(page.text('detail'), 'Disk full');
  await page.answer('startup_progress', progress({ error: 'Disk full' }));
  assert.equal(page.text('status'), 'Algo deu errado');
  assert.equal(page.text('error'), 'Disk full');
});

test('refused translations leave the page English', async () => {
  const page = await openPage();
  await page.refuse('translations', 'Command translations not found');
  assert.equal(page.doc.documentElement.lang, 'en');
  assert.equal(page.text('use'), 'Use this folder');
  await page.draw(progress({ setup: true, step: 'check', python: { name: 'cpython', bytes: 1_234_567_890, done: false } }));
  assert.equal(page.text('status'), 'Setting up the audio engine');
  assert.ok(page.consoleErrors.some((e) => e.includes('Command translations not found')));
});

test('a catalogue code that gives no valid language tag still draws numbers', async () => {
  const page = await openPage();
  await page.answer('translations', { language: 'sr_RS@latin', messages: {} });
  assert.equal(page.doc.documentElement.lang, 'sr-RS@latin');
  await page.draw(progress({ setup: true, step: 'check', python: { name: 'cpython', bytes: 2_000_000, done: false } }));
  assert.equal(page.meta('python'), '2 MB');
  assert.deepEqual(page.consoleErrors, []);
});
