// The installable app: the manifest (name, icons, the palette's colour,
// standalone), the icons served while the session is locked, and the
// service worker, which keeps the page's own files and nothing of the
// conversation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { browserForFile, openConversation, phone, startServer } from './harness.mjs';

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
