// Browser-test fixtures: a fresh `velmora serve` per test (own data folder,
// a free loopback port, the embedded offline gateway) and Debian's Chromium
// driven by playwright-core, with a phone and a desktop context and a fake
// microphone that reads a WAV of English speech.
//
// Environment (set by CTest): VELMORA_BIN (the velmora program),
// VELMORA_WEB_DIR (the built page); CHROMIUM overrides /usr/bin/chromium.
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { after, before } from 'node:test';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { checkFrames, contractViolations } from './contract.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

export const SPEECH_WAV = '/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav';
export const SPEECH_WORDS = ['ill', 'disposed', 'young', 'man'];
const WAIT_MS = 120_000; // generous: CI runs the sanitised build on two busy cores

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the browser tests through ctest`);
  return value;
}

// The address `velmora serve` prints once it listens ("… ready at URL"),
// http or, under TLS, https.
function waitForAddress(child, output) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`velmora serve printed no address:\n${output()}`)), WAIT_MS);
    const look = () => {
      const found = /ready at (https?:\/\/\S+)/.exec(output());
      if (!found) return;
      clearTimeout(timer);
      resolve(found[1].endsWith('/') ? found[1] : `${found[1]}/`);
    };
    child.stdout.on('data', look);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`velmora serve exited with ${code}:\n${output()}`));
    });
  });
}

// Runs a velmora command against a data folder and returns what it printed.
export function velmora(dataDir, ...args) {
  return execFileSync(required('VELMORA_BIN'), ['--data-dir', dataDir, ...args], {
    encoding: 'utf8',
    env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' },
  });
}

// Stores `items` as the JSON document under `key`, as the app stores its
// conversations and memories, through `velmora prefs import` (a document
// of thousands of messages is larger than one command-line argument).
function writeDocument(dataDir, key, items) {
  const file = join(dataDir, 'seed.json');
  writeFileSync(file, JSON.stringify(items));
  velmora(dataDir, 'prefs', 'import', key, file);
  rmSync(file);
}

// Stores `messages` (the stored document's own form) as the conversation
// with `name`, as if they had been held.
export function writeConversation(dataDir, messages, name = 'Velmora') {
  writeDocument(dataDir, `messagesWith${name}`, messages);
}

// Stores memories of Velmora ({context, embedding}), oldest first: created a
// minute apart (seconds since 2001-01-01), all of middling importance.
export function writeMemories(dataDir, memories) {
  const records = memories.map((memory, i) => ({ ...memory, createdAt: 800000000 + 60 * i, importance: 5 }));
  writeDocument(dataDir, 'memoriesWithVelmora', records);
}

export function storedMessage(i, role, content) {
  return {
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    role,
    content,
    timestamp: '2026-01-01 10:00',
    isCopied: false,
  };
}

// A long conversation: questions and answers with a stage direction each.
export function seedConversation(dataDir, count) {
  const messages = [];
  for (let i = 0; i < count; i++) {
    messages.push(
      i % 2 === 0
        ? storedMessage(i, 'user', `Question number ${i}?`)
        : storedMessage(i, 'assistant', `Answer number ${i} (smiles) with a few more words, so that it wraps.`),
    );
  }
  writeConversation(dataDir, messages);
}

// Starts `velmora serve` on a fresh data folder, past onboarding unless
// `onboarded` is false. `prefs` are written first (key → value, as
// `velmora prefs set` takes them); `prepare(dataDir)` may store more before
// the server starts. `args` go before the command (global options: a
// `--model-gateway` of `startRecordingGateway` or `deadGatewayUrl`, for a
// model that fails), `serveArgs` after it (TLS, for example), `env` joins
// the server's environment (VELMORA_OFFLINE_PACE, for example). `restart()`
// stops the server and starts it again on the same data folder; `url` is
// then the new one. `halt()` stops it and keeps the data folder.
export async function startServer({ prefs = {}, prepare, onboarded = true, args = [], serveArgs = [], env = {} } = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
  if (onboarded) velmora(dataDir, 'prefs', 'set', 'showMessengerView', 'true');
  for (const [key, value] of Object.entries(prefs)) velmora(dataDir, 'prefs', 'set', key, String(value));
  if (prepare) prepare(dataDir);
  let log = '';
  let child = null;
  const launch = async () => {
    child = spawn(
      required('VELMORA_BIN'),
      ['--data-dir', dataDir, ...args, 'serve', '--host', '127.0.0.1', '--port', '0', ...serveArgs],
      {
        env: { ...process.env, ...env, VELMORA_WEB_DIR: required('VELMORA_WEB_DIR'), ASAN_OPTIONS: 'detect_leaks=0' },
        stdio: ['ignore', 'pipe', 'pipe'],
      },
    );
    const started = log.length;
    child.stdout.on('data', (chunk) => (log += chunk));
    child.stderr.on('data', (chunk) => (log += chunk));
    return waitForAddress(child, () => log.slice(started));
  };
  const halt = async () => {
    if (child.exitCode !== null) return;
    child.kill('SIGTERM');
    await new Promise((resolve) => child.once('exit', resolve));
  };
  const server = {
    url: await launch(),
    dataDir,
    log: () => log,
    velmora: (...args) => velmora(dataDir, ...args),
    async restart() {
      await halt();
      server.url = await launch();
    },
    halt,
    async stop() {
      await halt();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
  return server;
}

// The address of a loopback port nothing listens on: a model gateway that
// cannot be reached.
export async function deadGatewayUrl() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return `http://127.0.0.1:${port}`;
}

export const GATEWAY_EMBEDDING = [0.6, 0.8, 0.1, 0.2];

// A model gateway on loopback that records every request (service, headers,
// parsed body) and answers chat and embedding requests in the form the app
// decodes: a fixed reply, and a small embedding per input. `fail(status)`
// makes it answer every request with that HTTP status and an error body
// from then on, `fail('empty')` answer chats with empty text, and
// `fail(null)` answer normally again. `delay(ms)` holds every chat answer
// that long from then on (a turn still on its way).
export async function startRecordingGateway(reply = 'Noted, and thank you.') {
  const requests = [];
  let failure = null;
  let delayMs = 0;
  const answer = (service, body) => {
    if (service === 'openai-embedding') {
      const inputs = Array.isArray(body.input) ? body.input : [body.input];
      return {
        object: 'list',
        data: inputs.map((_, index) => ({ object: 'embedding', index, embedding: GATEWAY_EMBEDDING })),
        model: body.model,
        usage: { prompt_tokens: 1, total_tokens: 1 },
      };
    }
    const content = failure === 'empty' ? '' : reply;
    return { choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] };
  };
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const service = request.headers['x-api-service'];
      const body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
      requests.push({ service, headers: request.headers, body });
      const status = typeof failure === 'number' ? failure : 200;
      const send = () => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(status === 200 ? answer(service, body) : { error: { message: 'upstream down' } }));
      };
      if (service === 'openai-embedding' || delayMs === 0) send();
      else setTimeout(send, delayMs);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    fail: (how) => {
      failure = how;
    },
    delay: (ms) => {
      delayMs = ms;
    },
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

// playwright-core gives every launch a fresh profile folder of its own.
export async function launchBrowser({ wav = SPEECH_WAV } = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // A new context is a new window, for which Chromium 156 starts the
      // omnibox popup's WebUI renderer (about 40 ms of CPU beside a first visit).
      '--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup,PreloadTopChromeWebUI',
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${wav}`,
    ],
  });
}

// One browser for a test file: launched before its tests, closed after
// them; the file fails when a page of it sent or received a frame that
// breaks the page contract (contract.mjs). Returns the getter the tests
// call.
export function browserForFile(options) {
  let browser = null;
  before(async () => {
    browser = await launchBrowser(options);
  });
  after(async () => {
    await browser?.close();
    assert.deepEqual(contractViolations, [], 'every frame keeps to web/protocol.schema.json');
  });
  return () => browser;
}

export const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
export const desktop = { viewport: { width: 1280, height: 860 }, deviceScaleFactor: 1 };

// A new browser context on the server's page, once `selector` shows;
// `init` runs in the page before any of its own scripts, `options` go to
// the context (a locale, for example).
export async function openPage(browser, server, selector, device = phone, { init, options = {} } = {}) {
  const context = await browser.newContext({ ...device, permissions: ['microphone'], ...options });
  if (init) await context.addInitScript(init);
  await context.grantPermissions(['microphone', 'clipboard-read', 'clipboard-write'], { origin: server.url.replace(/\/$/, '') });
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  checkFrames(page);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(server.url);
  await page.waitForSelector(selector);
  return { context, page, errors };
}

// An `init` for openPage: every text frame the page sends over its
// WebSockets, from the first connection on, is kept in window.sentFrames.
export function recordSentFrames() {
  const send = WebSocket.prototype.send;
  window.sentFrames = [];
  WebSocket.prototype.send = function (data) {
    if (typeof data === 'string') window.sentFrames.push(data);
    return send.call(this, data);
  };
}

// The names of the intents the page has sent so far (see recordSentFrames).
export async function sentIntents(page) {
  return (await page.evaluate(() => window.sentFrames)).map((frame) => JSON.parse(frame).name);
}

// Holds the voice presentation's portrait while the fake microphone plays
// its sentence (about three seconds), then lets go.
export async function holdToSpeak(page) {
  const box = await page.locator('.portrait').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForSelector('.voice.recording');
  await page.waitForTimeout(3300);
  await page.mouse.up();
}

export function openConversation(browser, server, device = phone, { init, options } = {}) {
  return openPage(browser, server, '[data-testid=conversation]', device, { init, options });
}

// A stored preference as `velmora prefs get` prints it; null when unset.
export function storedPref(server, key) {
  try {
    return server.velmora('prefs', 'get', key).trim();
  } catch (error) {
    if (String(error.stderr).includes('is not set')) return null;
    throw error;
  }
}

// The stored conversation, one "name: text" line per message.
export function storedLines(server) {
  return server.velmora('messages').split('\n').filter(Boolean);
}

// The stored document itself (ids, roles, edits, audio file names).
// Empty while nothing has been stored.
export function storedMessages(server, name = 'Velmora') {
  let text;
  try {
    text = server.velmora('prefs', 'get', `messagesWith${name}`);
  } catch (error) {
    if (String(error.stderr).includes('is not set')) return [];
    throw error;
  }
  return JSON.parse(text);
}
