// The Characters screen and the reflection history end to end: a
// reflection undone after its confirmation brings both characteristics
// back; a switch to another character and back finds the conversation, the
// name and the characteristics as they were left; the user's own name and
// role are edited in Character Settings; a new character made from a card
// under its own name becomes current and the one left keeps its
// conversation. Screenshots go to
// $VELMORA_SHOTS when it is set.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  browserForFile,
  desktop,
  openConversation,
  phone,
  startServer,
  storedMessage,
  storedPref,
  velmora,
  writeConversation,
} from './harness.mjs';

const browser = browserForFile();
const quiet = { velmoraAlwaysSpeakFirst: 'false', mode: 'chathistory' };
const shots = process.env.VELMORA_SHOTS;

async function shoot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  // Alerts fade in: the picture waits for them to settle.
  await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

const agentBefore = 'Velmora is playful and a little shy, and loves old game music.';
const agentAfter = 'Velmora is playful and warmer now, and loves old game music and rainy walks.';
const userBefore = 'The user works nights at a bookshop.';
const userAfter = 'The user works nights at a bookshop and is learning the piano.';
const milestone = '\nDate: Jan 3, 2027 at 9:15 PM They walked by the river at dusk and talked about music.';

// One reflection of Velmora, stored as the engine records it, with the
// characteristics it left.
function seedReflection(dataDir) {
  const file = join(dataDir, 'reflections.json');
  writeFileSync(
    file,
    JSON.stringify([
      { id: 1, at: 820000000, kind: 'reflection', agentBefore, agentAfter, userBefore, userAfter, milestone },
    ]),
  );
  velmora(dataDir, 'prefs', 'import', 'reflectionsWithVelmora', file);
  rmSync(file);
  velmora(dataDir, 'prefs', 'set', 'agentSummary', agentAfter);
  velmora(dataDir, 'prefs', 'set', 'userSummary', userAfter);
  velmora(dataDir, 'prefs', 'set', 'storyMilestone', milestone);
}

async function openSettingsRow(page, row) {
  await page.click('button[aria-label="Settings"]');
  await page.waitForSelector('[data-testid=settings]');
  await page.getByRole('button', { name: row, exact: true }).click();
}

async function backToConversation(page) {
  while (!(await page.locator('[data-testid=conversation]').count())) {
    await page.getByRole('button', { name: 'Back', exact: true }).click();
  }
}

// From the conversation: Characters, the card named `name`, the question
// naming it, "Switch"; back in the conversation with `name`.
async function switchTo(page, name, shot) {
  await openSettingsRow(page, 'Characters');
  await page.waitForSelector('[data-testid=characters] .cast-card.current');
  await page.locator('.cast-card', { hasText: name }).click();
  const alert = page.getByRole('alertdialog');
  await alert.getByText(`Talk with ${name} now?`).waitFor();
  if (shot) await shoot(page, shot);
  await alert.getByRole('button', { name: 'Switch' }).click();
  await page.waitForSelector(`.cast-card.current:has-text("${name}")`);
  await backToConversation(page);
  await page.waitForSelector(`.nav-title:has-text("${name}")`);
}

describe('characters', () => {
  for (const [device, size] of [
    [phone, 'phone'],
    [desktop, 'desktop'],
  ]) {
    test(`a reflection undone after its confirmation brings back both characteristics (${size})`, async () => {
      const server = await startServer({ prefs: quiet, prepare: seedReflection });
      try {
        const { page, errors } = await openConversation(browser(), server, device);
        await openSettingsRow(page, 'Character Settings');
        const entry = page.locator('[data-testid=reflection-1]');
        await entry.waitFor();
        // The change word by word: added words in <ins>, removed ones in <del>.
        await entry.locator('del', { hasText: 'a little shy' }).waitFor();
        await entry.locator('ins', { hasText: 'warmer now' }).waitFor();
        await entry.locator('ins', { hasText: 'and is learning the piano.' }).waitFor();
        await entry.getByText('They walked by the river at dusk').waitFor();
        await entry.scrollIntoViewIfNeeded();
        await shoot(page, `reflection-history-${size}`);

        await entry.getByRole('button', { name: 'Undo' }).click();
        const alert = page.getByRole('alertdialog');
        await alert.getByText('go back to exactly what they were before this reflection').waitFor();
        await shoot(page, `undo-confirmation-${size}`);
        assert.equal(storedPref(server, 'agentSummary'), agentAfter, 'nothing changes before the confirmation');
        await alert.getByRole('button', { name: 'Undo' }).click();

        await page.locator('[data-testid=reflection-2]').getByText('Undo of reflection 1').waitFor();
        await entry.getByText('Undone').waitFor();
        await page.locator('.summary-text', { hasText: agentBefore }).waitFor();
        await page.locator('.summary-text', { hasText: userBefore }).waitFor();
        assert.equal(storedPref(server, 'agentSummary'), agentBefore);
        assert.equal(storedPref(server, 'userSummary'), userBefore);
        assert.equal(storedPref(server, 'storyMilestone'), milestone.trim(), 'the milestone keeps its line');
        assert.equal(await page.locator('[data-testid=reflection-2] button', { hasText: 'Undo' }).count(), 0);
        await shoot(page, `reflection-undone-${size}`);
        assert.deepEqual(errors, []);
      } finally {
        await server.stop();
      }
    });
  }

  test('a switch to another character and back finds the conversation, name and characteristics (phone)', async () => {
    const earlier = [
      storedMessage(0, 'user', 'Do you remember the song?'),
      storedMessage(1, 'assistant', 'The one from the old game, of course.'),
    ];
    const server = await startServer({
      prefs: { ...quiet, agentName: 'Velmora', userName: 'Tim', agentSummary: agentBefore, userSummary: userBefore },
      prepare: (dataDir) => writeConversation(dataDir, earlier),
    });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      await page.waitForSelector('.message-assistant .bubble:has-text("The one from the old game")');
      await openSettingsRow(page, 'Characters');
      await page.waitForSelector('.cast-card.current:has-text("Velmora")');
      await page.locator('.cast-card img').first().waitFor();
      await shoot(page, 'characters-phone');
      await backToConversation(page);

      await switchTo(page, 'Emma', 'switch-confirmation-phone');
      assert.equal(await page.locator('.message').count(), 0, 'Emma has no conversation yet');
      assert.equal(storedPref(server, 'agentName'), 'Emma');
      assert.equal(storedPref(server, 'userName'), 'Tim');
      assert.ok(!storedPref(server, 'agentSummary'), 'Emma has learned nothing yet');

      await switchTo(page, 'Velmora');
      await page.waitForSelector('.message-assistant .bubble:has-text("The one from the old game")');
      assert.equal(storedPref(server, 'agentSummary'), agentBefore);
      assert.equal(storedPref(server, 'userSummary'), userBefore);
      await openSettingsRow(page, 'Character Settings');
      await page.locator('.summary-text', { hasText: agentBefore }).waitFor();
      await page.waitForFunction(() => document.querySelector('#character-name')?.value === 'Velmora');
      // What Emma had is kept for her under her own key.
      assert.match(storedPref(server, 'characterWithEmma'), /female/);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('a new character from a card under its own name; the first keeps its conversation (phone)', async () => {
    const earlier = [
      storedMessage(0, 'user', 'Do you remember the song?'),
      storedMessage(1, 'assistant', 'The one from the old game, of course.'),
    ];
    const server = await startServer({
      prefs: { ...quiet, agentName: 'Velmora', userName: 'Tim', agentSummary: agentBefore },
      prepare: (dataDir) => writeConversation(dataDir, earlier),
    });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      await page.waitForSelector('.message-assistant .bubble:has-text("The one from the old game")');
      await openSettingsRow(page, 'Characters');
      await page.getByRole('button', { name: 'New character' }).click();
      const step = page.locator('[data-testid=new-character]');
      await step.waitFor();
      await page.waitForFunction(() => document.querySelector('#new-character-name')?.value === 'Velmora');
      // Emma's card, four to the right; the name follows the front card.
      await page.focus('[data-testid=card-stack]');
      for (let i = 0; i < 4; i += 1) await page.keyboard.press('ArrowRight');
      await page.waitForSelector('.character-card.front[aria-label="Emma"]');
      await page.waitForFunction(() => document.querySelector('#new-character-name')?.value === 'Emma');
      await shoot(page, 'new-character-phone');

      // A name a preset has is refused and nothing changes.
      await page.fill('#new-character-name', 'Yuna');
      await step.getByRole('button', { name: 'Confirm' }).click();
      await page.getByText('A character called Yuna already exists. Choose another name.').waitFor();
      await shoot(page, 'new-character-refused-phone');
      assert.equal(storedPref(server, 'agentName'), 'Velmora');

      await page.fill('#new-character-name', 'Emma Rose');
      await step.getByRole('button', { name: 'Confirm' }).click();
      await page.waitForSelector('[data-testid=characters] .cast-card.current:has-text("Emma Rose")');
      await shoot(page, 'new-character-created-phone');
      await backToConversation(page);
      await page.waitForSelector('.nav-title:has-text("Emma Rose")');
      assert.equal(await page.locator('.message').count(), 0, 'the new character has no conversation yet');
      assert.equal(storedPref(server, 'agentName'), 'Emma Rose');
      assert.equal(storedPref(server, 'traits'), 'Understanding, lively, and full of energy.');
      assert.equal(storedPref(server, 'userName'), 'Tim');
      assert.ok(!storedPref(server, 'agentSummary'), 'the new character has learned nothing yet');

      await switchTo(page, 'Velmora');
      await page.waitForSelector('.message-assistant .bubble:has-text("The one from the old game")');
      assert.equal(storedPref(server, 'agentSummary'), agentBefore);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('Back from a new character returns to the Characters screen with nothing changed (desktop)', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page, errors } = await openConversation(browser(), server, desktop);
      await openSettingsRow(page, 'Characters');
      await page.waitForSelector('.cast-card.current');
      const before = server.velmora('prefs', 'list');
      await page.getByRole('button', { name: 'New character' }).click();
      await page.locator('[data-testid=new-character]').waitFor();
      await page.fill('#new-character-name', 'Someone New');
      await shoot(page, 'new-character-desktop');
      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await page.waitForSelector('[data-testid=characters] .cast-card.current:has-text("Velmora")');
      assert.equal(await page.locator('.cast-card').count(), 9);
      assert.equal(server.velmora('prefs', 'list'), before);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test("the user's own name and role are edited in Character Settings; a blank name is refused (phone)", async () => {
    const server = await startServer({ prefs: { ...quiet, userName: 'Tim', userSetting: 'A night-shift nurse' } });
    try {
      const { page } = await openConversation(browser(), server, phone);
      await openSettingsRow(page, 'Character Settings');
      await page.waitForFunction(() => document.querySelector('#user-name')?.value === 'Tim');
      await page.fill('#user-name', 'Sam');
      await page.press('#user-name', 'Enter');
      await page.waitForFunction(() => document.querySelector('#user-name')?.value === 'Sam');
      assert.equal(storedPref(server, 'userName'), 'Sam');

      await page.fill('#user-name', '   ');
      await page.press('#user-name', 'Enter');
      await page.getByText('Your nickname', { exact: false }).first().waitFor();
      await page.waitForFunction(() => document.querySelector('#user-name')?.value === 'Sam');
      assert.equal(storedPref(server, 'userName'), 'Sam', 'a blank name is not stored');

      const role = page.locator('.form-section:has(> h2:text-is("You"))');
      await role.getByText('A night-shift nurse').waitFor();
      await role.getByRole('button', { name: 'Edit' }).click();
      await page.getByLabel('Your Role').fill('A lighthouse keeper');
      await role.getByRole('button', { name: 'Save' }).click();
      await page.getByText('A lighthouse keeper').waitFor();
      assert.equal(storedPref(server, 'userSetting'), 'A lighthouse keeper');
    } finally {
      await server.stop();
    }
  });

  test('the Characters screen at desktop size marks the current one (desktop)', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page, errors } = await openConversation(browser(), server, desktop);
      const before = storedPref(server, 'agentName');
      await openSettingsRow(page, 'Characters');
      const current = page.locator('.cast-card[aria-current=true]');
      await current.getByText('Current').waitFor();
      await current.getByText('Velmora').waitFor();
      assert.equal(await current.count(), 1);
      assert.equal(await page.locator('.cast-card').count(), 9);
      await page.locator('.cast-card img').first().waitFor();
      await shoot(page, 'characters-desktop');
      // Cancel leaves everything as it was.
      await page.locator('.cast-card', { hasText: 'Yuna' }).click();
      const alert = page.getByRole('alertdialog');
      await alert.getByRole('button', { name: 'Cancel' }).click();
      await alert.waitFor({ state: 'detached' });
      assert.equal(storedPref(server, 'agentName'), before);
      assert.equal(storedPref(server, 'characterWithVelmora'), null, 'nothing was saved away');
      await current.getByText('Velmora').waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });
});
