// The Memories screen and "Why it remembered" end to end: the list newest
// first and fifty more on scroll, the search by words and by meaning with
// its scores, forgetting after the confirmation (gone after a reload and for
// the terminal too), and a reply's bubble menu opening exactly the memories
// its prompt carried. The model gateway is a recording one whose embeddings
// are the seeded memories' own, so the meaning search finds them.
// VELMORA_SHOTS names a folder for screenshots.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  browserForFile,
  desktop,
  GATEWAY_EMBEDDING,
  openConversation,
  phone,
  startRecordingGateway,
  startServer,
  writeMemories,
} from './harness.mjs';

const browser = browserForFile();
const shots = process.env.VELMORA_SHOTS;
if (shots) mkdirSync(shots, { recursive: true });

async function shoot(page, name) {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`), animations: 'disabled' });
}

const quiet = { velmoraAlwaysSpeakFirst: 'false', mode: 'chathistory' };
const lifeEvents = ['adopted two cats', 'started a new job at the bakery', 'planned a trip to the coast', 'visited my sister'];

// `count` memories, every fourth about the cats, the newest last.
function memories(count) {
  return Array.from({ length: count }, (_, i) => ({
    context: `Date: Jan ${1 + (i % 28)}, 2026, memory ${i}: the user ${lifeEvents[i % lifeEvents.length]}`,
    embedding: GATEWAY_EMBEDDING,
  }));
}

async function openMemories(page) {
  await page.click('button[aria-label="Settings"]');
  await page.getByRole('button', { name: 'Character Settings' }).click();
  await page.getByRole('button', { name: 'Memories' }).click();
  await page.waitForSelector('[data-testid=memories]');
}

const rows = (page) => page.locator('[data-testid=memory]');

for (const [device, size] of [
  ['phone', phone],
  ['desktop', desktop],
]) {
  describe(`memories (${device})`, () => {
    test('the list pages on scroll, searches by words and meaning, and forgets after asking', async () => {
      const gateway = await startRecordingGateway();
      const server = await startServer({
        prefs: quiet,
        args: ['--model-gateway', gateway.url],
        prepare: (dataDir) => writeMemories(dataDir, memories(120)),
      });
      try {
        const { page, errors } = await openConversation(browser(), server, size);
        await openMemories(page);
        await page.waitForFunction(() => document.querySelectorAll('[data-testid=memory]').length === 50);
        assert.match(await rows(page).first().textContent(), /memory 119:/);
        await shoot(page, `memories-${device}`);
        await rows(page).nth(49).scrollIntoViewIfNeeded();
        await page.waitForFunction(() => document.querySelectorAll('[data-testid=memory]').length >= 100);

        await page.fill('input[type=search]', 'cats');
        await page.waitForFunction(() => document.querySelectorAll('[data-testid=memory]').length === 30);
        await page.waitForSelector('.memory-summary:has-text("30 of 120 memories")');
        await page.getByRole('button', { name: 'By meaning' }).click();
        await page.waitForSelector('[data-testid=memory] .memory-score');
        const matches = await rows(page).count();
        assert.ok(matches > 0 && matches <= 20, `${matches} matches`);
        assert.match(await rows(page).first().textContent(), /score \d+\.\d\d.*relevance -?\d+\.\d\d.*recency \d+\.\d\d/);
        await shoot(page, `memories-meaning-${device}`);

        await page.fill('input[type=search]', '');
        await page.waitForFunction(() => document.querySelectorAll('[data-testid=memory]').length === 50);
        const newest = await rows(page).first().getAttribute('data-id');
        await rows(page).first().getByRole('button', { name: 'Forget' }).click();
        const alert = page.getByRole('alertdialog');
        await alert.waitFor();
        assert.match(await alert.textContent(), /Forget this memory\?.*memory 119:/);
        await shoot(page, `memories-forget-${device}`);
        await alert.getByRole('button', { name: 'Cancel' }).click();
        await alert.waitFor({ state: 'detached' });
        assert.equal(await rows(page).first().getAttribute('data-id'), newest, 'kept');

        await rows(page).first().getByRole('button', { name: 'Forget' }).click();
        await alert.getByRole('button', { name: 'Forget' }).click();
        await page.waitForFunction((id) => !document.querySelector(`[data-testid=memory][data-id="${id}"]`), newest);
        await page.reload();
        await page.waitForSelector('[data-testid=memories]');
        await page.waitForFunction(() => document.querySelectorAll('[data-testid=memory]').length === 50);
        assert.match(await rows(page).first().textContent(), /memory 118:/);
        const listed = server.velmora('memories', 'list');
        assert.ok(!listed.includes(newest) && !listed.includes('memory 119:'), 'gone for the terminal too');
        assert.equal(listed.trim().split('\n').length, 119);
        assert.deepEqual(errors, []);
      } finally {
        await server.stop();
        await gateway.stop();
      }
    });

    test('"Why it remembered" opens from a reply and lists exactly what its prompt carried', async () => {
      const gateway = await startRecordingGateway('(nods) Your cats, of course.');
      const server = await startServer({
        prefs: quiet,
        args: ['--model-gateway', gateway.url],
        prepare: (dataDir) => writeMemories(dataDir, memories(6)),
      });
      try {
        const { page, errors } = await openConversation(browser(), server, size);
        await page.fill('textarea.text-field', 'Do you remember my cats?');
        await page.click('button.send-button');
        const reply = page.locator('.message-assistant .bubble').last();
        await reply.waitFor();
        await reply.click({ button: 'right' });
        await page.getByRole('menuitem', { name: 'Why it remembered' }).click();
        const sheet = page.locator('[data-testid=why-sheet]');
        await sheet.waitFor();
        await shoot(page, `why-${device}`);

        // The terminal reads the same record: the memories in the same order.
        const why = server.velmora('memories', 'why').split('\n').slice(1).filter(Boolean);
        const shown = await sheet.locator('[data-testid=why-memory] .memory-text').allTextContents();
        assert.ok(shown.length > 0);
        assert.deepEqual(
          shown,
          why.map((line) => memories(6).find((memory) => line.endsWith(memory.context)).context),
        );
        // And the reply's prompt carried each of them.
        const prompt = gateway.requests
          .filter((request) => request.service === 'openai-gpt')
          .map((request) => request.body.messages[0].content)
          .find((content) => content.includes('Do you remember my cats?'));
        for (const text of shown) assert.ok(prompt.includes(text), text);
        assert.ok(
          memories(6).filter((memory) => prompt.includes(memory.context)).length === shown.length,
          'no other memory in the prompt',
        );
        await sheet.getByRole('button', { name: 'Done' }).click();
        await sheet.waitFor({ state: 'detached' });

        // The user's own message offers no such item.
        await page.locator('.message-user .bubble').last().click({ button: 'right' });
        await page.getByRole('menuitem', { name: 'Copy' }).waitFor();
        assert.equal(await page.getByRole('menuitem', { name: 'Why it remembered' }).count(), 0);
        assert.deepEqual(errors, []);
      } finally {
        await server.stop();
        await gateway.stop();
      }
    });
  });
}
