// The lock end to end: switched on with a passcode from the advanced
// settings, the open session stays open, a new browser session is asked
// again and gets nothing else (401) until the right passcode; a wrong one
// is refused and counted. Passkeys through Chromium's virtual
// authenticator, which stands in for the device's fingerprint or face.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserForFile, desktop, openConversation, openPage, phone, startServer, storedPref } from './harness.mjs';

const browser = browserForFile();

const PASSCODE = 'moon-4821';

// Runs in the page: counts the WebSockets it opens and the frames they bring.
function countSockets() {
  window.sockets = { opened: 0, frames: 0 };
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      window.sockets.opened += 1;
      this.addEventListener('message', () => (window.sockets.frames += 1));
    }
  };
}

async function switchLockOn(page) {
  await page.click('button[aria-label="Settings"]');
  await page.getByRole('button', { name: 'Advanced Settings' }).click();
  await page.waitForSelector('[data-testid=advanced-settings]');
  assert.equal(await page.getByTestId('lock-switch').isChecked(), false);
  await page.getByTestId('lock-switch').click();
  const sheet = page.getByRole('dialog', { name: 'Set a Passcode' });
  await sheet.getByLabel('New passcode').fill('abc');
  await sheet.getByLabel('Repeat passcode').fill('abc');
  await sheet.getByRole('button', { name: 'Set' }).click();
  await sheet.getByText('The passcode needs 4 to 128 characters.').waitFor();
  await sheet.getByLabel('New passcode').fill(PASSCODE);
  await sheet.getByLabel('Repeat passcode').fill(PASSCODE);
  await sheet.getByRole('button', { name: 'Set' }).click();
  await sheet.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.querySelector('[data-testid=lock-switch]').checked);
}

describe('lock', () => {
  test('a passcode locks every new browser session until it is given (phone)', async () => {
    const server = await startServer({ prefs: { velmoraAlwaysSpeakFirst: 'false', mode: 'chathistory' } });
    try {
      const first = await openConversation(browser(), server, phone);
      await switchLockOn(first.page);
      assert.equal(storedPref(server, 'shouldLockApp'), 'true');
      assert.ok(!server.log().includes(PASSCODE), 'the passcode is not logged');

      // The session that switched the lock on stays open.
      await first.page.reload();
      await first.page.waitForSelector('[data-testid=advanced-settings]');

      const second = await openPage(browser(), server, '[data-testid=lock]', phone, { init: countSockets });
      const { page } = second;
      await page.getByText('We need to unlock your data.').waitFor();
      const base = server.url.replace(/\/$/, '');
      for (const path of ['/pictures/velmora', '/api/picture?name=x']) {
        const answer = await page.request.get(base + path);
        assert.equal(answer.status(), 401, path);
        assert.deepEqual(await answer.json(), { error: 'locked' });
      }
      assert.equal(await page.locator('[data-testid=conversation]').count(), 0);

      await page.getByLabel('Passcode', { exact: true }).fill('not-it');
      await page.getByRole('button', { name: 'Unlock', exact: true }).click();
      await page.getByTestId('lock-message').getByText('Wrong passcode.').waitFor();
      await page.waitForFunction(() => !document.querySelector('.lock-field').disabled);
      // The page may connect while it asks for the lock state: the server
      // refuses the locked session, and the page does not try again.
      const sockets = await page.evaluate(() => window.sockets);
      assert.equal(sockets.frames, 0, 'nothing reached the locked page');
      assert.ok(sockets.opened <= 1, `${sockets.opened} connections tried`);

      await page.getByLabel('Passcode', { exact: true }).fill(PASSCODE);
      await page.getByRole('button', { name: 'Unlock', exact: true }).click();
      await page.waitForSelector('[data-testid=conversation]');
      assert.equal((await page.request.get(`${base}/pictures/velmora`)).status(), 200);
      assert.deepEqual(first.errors, []);
      assert.deepEqual(second.errors, []);

      // Switching it off opens every session again.
      await first.page.getByTestId('lock-switch').click();
      await first.page.waitForFunction(() => !document.querySelector('[data-testid=lock-switch]').checked);
      await openConversation(browser(), server, phone);
    } finally {
      await server.stop();
    }
  });

  test('too many wrong passcodes make the page wait (phone)', async () => {
    const server = await startServer({ prefs: { velmoraAlwaysSpeakFirst: 'false', mode: 'chathistory' } });
    try {
      const { page: owner } = await openConversation(browser(), server, phone);
      await switchLockOn(owner);
      const { page } = await openPage(browser(), server, '[data-testid=lock]', phone);
      const message = page.getByTestId('lock-message');
      // Wrong answers until the server asks for a pause: the field is then
      // closed and the page counts down.
      for (let tries = 0; tries < 10; tries++) {
        await page.waitForFunction(() => !document.querySelector('.lock-field').disabled);
        await page.getByLabel('Passcode', { exact: true }).fill(`wrong-${tries}`);
        await page.getByRole('button', { name: 'Unlock', exact: true }).click();
        await page.waitForFunction(() => document.querySelector('[data-testid=lock-message]').textContent !== '');
        if ((await message.textContent()).includes('Try again in')) break;
      }
      assert.match(await message.textContent(), /Try again in \d+ s/);
      assert.equal(await page.getByLabel('Passcode', { exact: true }).isDisabled(), true);
    } finally {
      await server.stop();
    }
  });

  test('a passkey of the device switches the lock on and unlocks a new session (desktop)', async () => {
    const server = await startServer({ prefs: { velmoraAlwaysSpeakFirst: 'false', mode: 'chathistory' } });
    // Browsers take no IP address as a passkey's site: open the page by name.
    const url = server.url.replace('127.0.0.1', 'localhost');
    const withAuthenticator = async (credentials = []) => {
      const context = await browser().newContext(desktop);
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      const cdp = await context.newCDPSession(page);
      await cdp.send('WebAuthn.enable');
      const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
        options: {
          protocol: 'ctap2',
          transport: 'internal',
          hasResidentKey: true,
          hasUserVerification: true,
          isUserVerified: true,
          automaticPresenceSimulation: true,
        },
      });
      for (const credential of credentials) await cdp.send('WebAuthn.addCredential', { authenticatorId, credential });
      return { context, page, errors, cdp, authenticatorId };
    };
    try {
      const owner = await withAuthenticator();
      await owner.page.goto(url);
      await owner.page.waitForSelector('[data-testid=conversation]');
      await owner.page.click('button[aria-label="Settings"]');
      await owner.page.getByRole('button', { name: 'Advanced Settings' }).click();
      await owner.page.getByTestId('lock-switch').click();
      await owner.page.waitForFunction(() => document.querySelector('[data-testid=lock-switch]').checked);
      assert.equal(storedPref(server, 'shouldLockApp'), 'true');
      const { credentials } = await owner.cdp.send('WebAuthn.getCredentials', { authenticatorId: owner.authenticatorId });
      assert.equal(credentials.length, 1, 'one passkey was made');

      // A new session on a device that holds the passkey is asked for it at once.
      const visitor = await withAuthenticator(credentials);
      await visitor.page.goto(url);
      await visitor.page.waitForSelector('[data-testid=conversation]');
      assert.deepEqual(owner.errors, []);
      assert.deepEqual(visitor.errors, []);

      // One without it stays at the lock.
      const stranger = await withAuthenticator();
      await stranger.page.goto(url);
      await stranger.page.waitForSelector('[data-testid=lock]');
      assert.equal((await stranger.page.request.get(`${url}pictures/velmora`)).status(), 401);
      assert.equal(await stranger.page.locator('[data-testid=conversation]').count(), 0);
    } finally {
      await server.stop();
    }
  });
});
