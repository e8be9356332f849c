// The installable app: the manifest (name, icons, the palette's colour,
// standalone), the icons served while the session is locked, and the
// service worker, which keeps the page's own files and nothing of the
// conversation. The app shell: "app_open" in the local analytics log once
// per page load, and one appearance of the conversation per change of
// mode or background photo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  browserForFile,
  openConversation,
  phone,
  recordSentFrames,
  sentIntents,
  startServer,
  storedPref,
} from './harness.mjs';

const browser = browserForFile();

const palette = readFileSync(new URL('../../web/src/theme.ts', import.meta.url), 'utf8');
const background = /bgcolor: '(#[0-9A-F]{6})'/i.exec(palette)[1];

test('the manifest and icons describe the app, and the service worker keeps only page files (phone)', async () => {
  const server = await startServer({ prefs: { velmoraAlwaysSpeakFirst: 'false', shouldLockApp: 'true' } });
  try {
    const base = server.url.replace(/\/$/, '');
    const context = await browser().newContext(phone);
    const locked = await context.newPage();
    await locked.goto(server.url);
    await locked.waitForSelector('[data-testid=lock]');
    const manifest = await (await locked.request.get(`${base}/manifest.webmanifest`)).json();
    assert.equal(manifest.name, 'Velmora');
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.theme_color.toUpperCase(), background.toUpperCase());
    for (const file of [manifest, await (await locked.request.get(`${base}/manifest-alternate.webmanifest`)).json()]) {
      // Phones install from PNGs of 192 and 512 px.
      assert.deepEqual(
        file.icons.filter((icon) => icon.type === 'image/png').map((icon) => icon.sizes),
        ['192x192', '512x512'],
      );
      for (const icon of file.icons) {
        const answer = await locked.request.get(base + icon.src);
        assert.equal(answer.status(), 200, `${icon.src} is served while locked`);
        assert.equal(answer.headers()['content-type'].split(';')[0], icon.type);
        if (icon.type === 'image/png') {
          const png = await answer.body();
          assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, icon.sizes, `${icon.src} has its stated size`);
        }
      }
    }
    await context.close();
  } finally {
    await server.stop();
  }

  const open = await startServer({ prefs: { velmoraAlwaysSpeakFirst: 'true' } });
  try {
    const { page, errors } = await openConversation(browser(), open, phone);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await page.waitForSelector('[data-testid=conversation]');
    await page.waitForSelector('.typewriter[data-typed=done], .message-assistant .bubble');
    const kept = await page.evaluate(async () => {
      const names = await caches.keys();
      const urls = [];
      for (const name of names) for (const request of await (await caches.open(name)).keys()) urls.push(new URL(request.url).pathname);
      return urls;
    });
    assert.ok(kept.some((path) => path.startsWith('/assets/')), `the page's scripts are kept: ${kept}`);
    for (const path of kept) {
      assert.match(path, /^\/(assets\/[^/]+|icons\/[^/]+|manifest(-alternate)?\.webmanifest|index\.html)?$/, path);
    }
    assert.deepEqual(errors, []);
  } finally {
    await open.stop();
  }
});

// Polls `read` until it gives at least `count`; returns what it gave last.
async function atLeast(read, count) {
  const giveUp = Date.now() + 30_000;
  let value = read();
  while (value < count && Date.now() < giveUp) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    value = read();
  }
  return value;
}

test('the analytics log is there from the start and every page load adds one "app_open" (phone)', async () => {
  const server = await startServer({ prefs: { velmoraAlwaysSpeakFirst: 'false' } });
  const file = join(server.dataDir, 'analytics.jsonl');
  const events = () =>
    existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : [];
  try {
    assert.ok(existsSync(file), 'configured when the app starts');
    assert.deepEqual(events(), []);
    const { page, errors } = await openConversation(browser(), server, phone);
    assert.equal(await atLeast(() => events().length, 1), 1);
    await page.reload();
    await page.waitForSelector('[data-testid=conversation]');
    assert.equal(await atLeast(() => events().length, 2), 2);
    for (const event of events()) assert.equal(event.event, 'app_open');
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test('a change of mode or background photo shows the conversation again once, restarting the ambience once (phone)', async () => {
  const server = await startServer({
    prefs: { velmoraAlwaysSpeakFirst: 'false', mode: 'chathistory', enableBackgroundSound: 'true' },
  });
  // The console log has one such line per start of the ambience.
  const consoleLog = join(server.dataDir, 'console.log');
  const ambienceStarts = () =>
    existsSync(consoleLog) ? readFileSync(consoleLog, 'utf8').split('soundFileName: ').length - 1 : 0;
  try {
    const { page, errors } = await openConversation(browser(), server, phone, { init: recordSentFrames });
    await page.waitForSelector('[data-testid=text]');
    assert.equal(await atLeast(ambienceStarts, 1), 1);

    await page.getByRole('button', { name: 'Voice', exact: true }).click();
    await page.waitForSelector('[data-testid=voice]');
    await page.getByRole('button', { name: 'Text', exact: true }).click();
    await page.waitForSelector('[data-testid=text]');
    // Every intent sent before this write has been handled once it is stored.
    await page.click('button[aria-label="Settings"]');
    await page.getByRole('button', { name: 'Basic Settings' }).click();
    await page.getByLabel('Memory Length').selectOption('3');
    await atLeast(() => (storedPref(server, 'selectedMemoryLength') === '3' ? 1 : 0), 1);

    assert.equal(ambienceStarts(), 3, 'the first appearance and one for each mode change');
    const intents = await sentIntents(page);
    assert.deepEqual(
      intents.filter((name) => name === 'conversation.appeared' || name === 'conversation.disappeared'),
      ['conversation.appeared', 'conversation.disappeared'],
      "the page leaves a rebuild's appearance to the server",
    );
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});
