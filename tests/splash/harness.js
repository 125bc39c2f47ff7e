// Loads splash/index.html into jsdom with a scripted shell bridge, a fake clock and fake timers,
// so tests decide when each reply arrives and when the next poll fires.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const { JSDOM, VirtualConsole } = require('jsdom');

const PAGE = fs.readFileSync(path.join(__dirname, '..', '..', 'splash', 'index.html'), 'utf8');

// Lets every promise chain that is ready run to its end (replies cross two realms' promises).
async function settle() {
  for (let i = 0; i < 3; i++) await new Promise((resolve) => setImmediate(resolve));
}

// The startup_progress reply of a record that has not begun yet, with `over` laid on top.
function progress(over = {}) {
  return {
    detail: '',
    downloads: [],
    elapsed_ms: 0,
    error: null,
    gpu: false,
    python: null,
    received: 0,
    setup: null,
    step: '',
    step_ms: 0,
    took_ms: {},
    ...over,
  };
}

async function openPage() {
  const calls = [];
  const timers = [];
  const frames = [];
  const consoleErrors = [];
  const clock = { now: 0 };

  const virtualConsole = new VirtualConsole();
  virtualConsole.on('error', (...args) => consoleErrors.push(args.map(String).join(' ')));
  virtualConsole.on('jsdomError', (e) => consoleErrors.push('jsdom: ' + e.message));

  const dom = new JSDOM(PAGE, {
    runScripts: 'dangerously',
    pretendToBeVisual: false,
    virtualConsole,
    beforeParse(window) {
      // The polls go on `timers`; the spinner's and the bar's frames, at other delays, on `frames`.
      window.setTimeout = (fn, ms) => {
        const list = ms === 250 ? timers : frames;
        list.push({ fn, ms });
        return timers.length + frames.length;
      };
      window.setInterval = () => {
        throw new Error('the page must not use setInterval');
      };
      window.performance.now = () => clock.now;
      window.__MIX_RIVETER__ = {
        invoke(command, args) {
          return new Promise((resolve, reject) => {
            calls.push({ command, args, resolve, reject, settled: false });
          });
        },
      };
    },
  });
  await settle();

  const { window } = dom;
  const doc = window.document;

  const page = {
    window,
    doc,
    calls,
    timers,
    frames,
    consoleErrors,
    set now(ms) { clock.now = ms; },
    get now() { return clock.now; },

    commands() { return calls.map((c) => c.command); },
    open(command) { return calls.filter((c) => c.command === command && !c.settled); },

    async answer(command, value) {
      const call = page.open(command)[0];
      assert.ok(call, `no open ${command} request`);
      call.settled = true;
      call.resolve(value);
      await settle();
      return call;
    },
    async refuse(command, text) {
      const call = page.open(command)[0];
      assert.ok(call, `no open ${command} request`);
      call.settled = true;
      call.reject(text);
      await settle();
      return call;
    },

    // Fires the timers queued so far; every one must be the 250 ms poll delay.
    async tick() {
      const due = timers.splice(0);
      for (const t of due) {
        assert.equal(t.ms, 250);
        t.fn();
      }
      await settle();
      return due.length;
    },

    // Fires the frame queued so far, if any, at the clock's time; returns the delay of the next one, or null.
    frame() {
      const due = frames.splice(0);
      assert.ok(due.length <= 1, 'one frame at a time');
      for (const f of due) f.fn();
      return frames.length ? frames[0].ms : null;
    },

    // Answers the open progress request with `reply` and lets the next poll go out.
    async draw(reply) {
      await page.answer('startup_progress', reply);
      assert.equal(await page.tick(), 1, 'one poll scheduled after a reply');
      assert.equal(page.open('startup_progress').length, 1);
    },

    $(selector) { return doc.querySelector(selector); },
    text(id) { return doc.getElementById(id).textContent; },
    item(step) { return doc.querySelector(`#steps li[data-step="${step}"]`); },
    meta(step) { return page.item(step).querySelector('.meta').textContent; },
    state(step) {
      const li = page.item(step);
      if (li.classList.contains('done')) return 'done';
      if (li.classList.contains('active')) return 'active';
      return 'pending';
    },
  };
  return page;
}

// Opens the page and settles the load requests the way a shell would before any progress arrives.
async function openTranslated({ language = 'en', messages = {}, prompt = null } = {}) {
  const page = await openPage();
  await page.answer('translations', { language, messages });
  await page.answer('folder_prompt', prompt);
  return page;
}

module.exports = { openPage, openTranslated, progress, settle };
