// Streamed replies on screen ("Stream Replies" on), with the offline model
// writing at a real model's pace: the text presentation's bubble and the
// voice presentation's typewriter show the reply while it is still being
// written, and the turn then ends as a whole one does.
import { mkdirSync } from 'node:fs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserForFile, holdToSpeak, openConversation, startServer, storedMessages, storedPref } from './harness.mjs';

const browser = browserForFile();

// 300 ms to the first token, 30 tokens a second: a reply takes about a
// second to write, far longer than the page takes to show a piece.
const paced = { VELMORA_OFFLINE_PACE: '300,30' };

// Screenshots for a person to look at, when VELMORA_SHOTS names a folder.
async function shoot(page, name) {
  const folder = process.env.VELMORA_SHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: `${folder}/${name}.png` });
}

// An `init` for openPage: window.replyStored turns true once a messages
// frame brings an assistant message, the stored reply.
function watchStoredReplies() {
  window.replyStored = false;
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (typeof event.data !== 'string') return;
        const frame = JSON.parse(event.data);
        const items = [...(frame.items ?? []), ...(frame.upsert ?? [])];
        if (frame.type === 'messages' && items.some((item) => item.role === 'assistant')) window.replyStored = true;
      });
    }
  };
}

test('a typed reply fills its bubble as it is written, then shows the stored, cleaned reply', async () => {
  const server = await startServer({ prefs: { velmoraAlwaysSpeakFirst: 'false', streamReplies: 'true' }, env: paced });
  try {
    const { page, errors } = await openConversation(browser(), server, undefined, { init: watchStoredReplies });
    await page.waitForSelector('[data-testid=text]');
    await page.fill('textarea.text-field', 'Tell me about your day');
    await page.click('button.send-button');

    // A partial state: the streaming bubble has text and no reply is stored yet.
    await page.waitForFunction(() => {
      const streaming = document.querySelector('[data-testid=streaming-reply] .bubble');
      return streaming && streaming.textContent.trim().split(/\s+/).length >= 2 && !window.replyStored;
    });
    const partial = await page.textContent('[data-testid=streaming-reply] .bubble');
    await shoot(page, 'text-mid-stream');

    await page.waitForSelector('[data-testid=streaming-reply]', { state: 'detached' });
    await page.waitForSelector('.message-assistant:not(.streaming) .bubble');
    const stored = storedMessages(server);
    assert.deepEqual(
      stored.map((m) => m.role),
      ['user', 'assistant'],
    );
    const shown = await page.textContent('.message-assistant:not(.streaming) .bubble');
    assert.equal(shown.replace(/\s+/g, ''), stored[1].content.replace(/[()\\]/g, '').replace(/\s+/g, ''));
    // The partial text was the beginning of what the model wrote, which the
    // stored reply cleans: its first word is in it.
    assert.ok(partial.includes(stored[1].content.split(/\s+/)[0].replace(/[^\p{L}]/gu, '')), partial);
    assert.equal(await page.locator('.message-assistant').count(), 1, 'one bubble for the reply');
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test('the voice presentation types a streamed reply while it is being written', async () => {
  const server = await startServer({
    prefs: { mode: 'chat', velmoraAlwaysSpeakFirst: 'false', streamReplies: 'true' },
    env: paced,
  });
  try {
    const { page, errors } = await openConversation(browser(), server, undefined, { init: watchStoredReplies });
    await page.locator('[data-testid=voice]').waitFor();
    await page.waitForSelector('button.record-button:not([disabled])');
    await holdToSpeak(page);

    // A partial state: the typewriter types and no reply is stored yet.
    await page.waitForFunction(
      () => (document.querySelector('.typewriter [aria-hidden=true]')?.textContent.length ?? 0) >= 3 && !window.replyStored,
    );
    await shoot(page, 'voice-mid-stream');

    // The same typewriter goes on with the stored reply, to its end.
    await page.waitForFunction(() => window.replyStored);
    await page.waitForSelector('.typewriter[data-typed=done]');
    const reply = storedMessages(server).findLast((m) => m.role === 'assistant');
    assert.ok(reply, 'the reply is stored');
    const typed = await page.textContent('.typewriter [aria-hidden=true]');
    assert.ok(typed.startsWith(reply.content.slice(0, 5)), `typed "${typed}", stored "${reply.content}"`);
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test('the Stream Replies switch in Advanced Settings stores the setting both ways', async () => {
  const server = await startServer({ prefs: { velmoraAlwaysSpeakFirst: 'false' } });
  try {
    const { page, errors } = await openConversation(browser(), server);
    await page.goto(`${server.url}#/settings/advanced`);
    await page.waitForSelector('[data-testid=advanced-settings]');
    const toggle = page.getByTestId('stream-replies');
    for (const expected of ['true', 'false']) {
      await toggle.click();
      await waitForPref(server, 'streamReplies', expected);
      // The switch shows what the server's next state says.
      await page.waitForSelector(`[data-testid=stream-replies]${expected === 'true' ? ':checked' : ':not(:checked)'}`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

// Polls the stored preference (written by the server after the intent)
// until it reads `expected`, a bounded number of times.
async function waitForPref(server, key, expected) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (storedPref(server, key) === expected) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal(storedPref(server, key), expected);
}
