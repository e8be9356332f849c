#!/usr/bin/env node
// Walkthrough of memory you can see and correct, from a fresh data folder,
// once at phone size and once at desktop size: onboarding in the page, a
// typed talk about the user's life with the offline demo companion until a
// reflection exists, then the Memories screen, a search by meaning, a memory
// forgotten after its confirmation, "Why it remembered" from a reply's menu,
// the reflection history and its undo, and a switch to Emma and back.
// Every step leaves a PNG, and the terminal's view of the data folder
// (memories, reflections) is saved beside them as text.
//
// Environment: VELMORA_BIN (the velmora program), VELMORA_WEB_DIR (the built
// page), VELMORA_SHOTS (the folder for the pictures; default
// ./walkthrough-memory), CHROMIUM (default /usr/bin/chromium). The server
// listens on 127.0.0.1 only; the talk stops after MAX_TURNS replies even if
// no reflection came, and every wait is bounded, so the script ends by itself.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { desktop, launchBrowser, openPage, phone, startServer } from '../tests/e2e/harness.mjs';

const shots = process.env.VELMORA_SHOTS || 'walkthrough-memory';
const MAX_TURNS = 120;
const SETTLE_MS = 5_000;
mkdirSync(shots, { recursive: true });

// Feelings, events, plans and facts about the user: the kind of summary the
// demo companion rates as important. Combined so that no two messages repeat.
const openings = [
  'I feel so nervous because',
  'Today I was really happy since',
  'I have to tell you that',
  'I felt a bit sad when',
  'I am excited because',
  'Honestly I was proud that',
  'Something big happened:',
  'I keep thinking about how',
];
const lifeEvents = [
  'I started a new job at the bakery downtown last Monday.',
  'my sister Anna moved to Lisbon with her two kids.',
  'I am planning a trip to the coast in June with my best friend.',
  'I adopted two cats from the shelter, Miso and Pepper.',
  'I finally signed up for piano lessons every Thursday.',
  'my grandmother turned ninety and we had a big dinner.',
  'I want to run my first half marathon in the autumn.',
  'I broke my wrist cycling to work in the rain.',
  'I am learning Japanese because I want to visit Kyoto next year.',
  'my father and I had a long talk about his old garden.',
  'I got a promotion and I will lead a small team now.',
  'I am saving money to buy a little flat near the river.',
];

function message(turn) {
  const event = lifeEvents[turn % lifeEvents.length];
  const opening = openings[Math.floor(turn / lifeEvents.length) % openings.length];
  return `${opening} ${event}`;
}

// The picture waits (a bounded while) for alerts and sheets to stop fading.
async function shoot(page, name) {
  await page
    .waitForFunction(
      () =>
        document
          .getAnimations()
          .every((animation) => animation.playState !== 'running' || animation.effect?.getTiming().iterations === Infinity),
      null,
      { timeout: SETTLE_MS },
    )
    .catch(() => {});
  const path = join(shots, `${name}.png`);
  await page.screenshot({ path });
  console.log(`  ${path}`);
}

async function openSettingsRow(page, row) {
  await page.click('button[aria-label="Settings"]');
  await page.waitForSelector('[data-testid=settings]');
  await page.getByRole('button', { name: row, exact: true }).click();
}

async function backToConversation(page) {
  for (let step = 0; step < 5 && !(await page.locator('[data-testid=conversation]').count()); step++) {
    await page.getByRole('button', { name: 'Back', exact: true }).click();
  }
  await page.waitForSelector('[data-testid=conversation]');
}

async function onboard(page, size) {
  await page.waitForSelector('.character-card.front.selected[aria-label="Velmora"]');
  await shoot(page, `01-onboarding-character-${size}`);
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.waitForSelector('[data-testid=user-information]');
  await page.fill('#nickname', 'Kim');
  await page.click('button[aria-label="Add your picture and role"]');
  await page.waitForSelector('#role-setting');
  await page.fill('#role-setting', 'A baker who loves long walks, old films and her two cats.');
  await shoot(page, `02-onboarding-user-${size}`);
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.waitForSelector('[data-testid=conversation]');
  // Velmora greets first in the voice presentation; the talk is typed.
  await page.waitForSelector('.typewriter[data-typed=done], .message-assistant .bubble');
  if (!(await page.locator('[data-testid=text]').count())) await page.click('button.keyboard-button');
  await page.waitForSelector('[data-testid=text]');
}

// The record lines of `velmora reflections` and `velmora memories list`
// ("ID  date  ..."); while there is nothing yet, they print one sentence.
const recordLines = (text) => text.split('\n').filter((line) => /^\S+  /.test(line));

function reflectionLines(server) {
  return recordLines(server.velmora('reflections'));
}

// The stored conversation with `name` (the message list on the page is
// virtual: it does not hold every bubble).
function storedMessages(server, name = 'Velmora') {
  return JSON.parse(server.velmora('prefs', 'get', `messagesWith${name}`));
}

function storedReplies(server) {
  return storedMessages(server).filter((message) => message.role === 'assistant').length;
}

// Typed turns until the first reflection is recorded; the number of replies.
// Each reply is waited for (a bounded while) before the next message.
async function talkUntilReflection(page, server) {
  for (let turn = 0; turn < MAX_TURNS; turn++) {
    const before = storedReplies(server);
    await page.fill('textarea.text-field', message(turn));
    await page.click('button.send-button');
    for (let poll = 0; poll < 600 && storedReplies(server) <= before; poll++) await page.waitForTimeout(100);
    if (storedReplies(server) <= before) throw new Error(`no reply to message ${turn + 1}`);
    await page.waitForFunction(() => document.querySelector('textarea.text-field')?.value === '');
    if (reflectionLines(server).length > 0) return turn + 1;
  }
  throw new Error(`no reflection after ${MAX_TURNS} replies`);
}

async function walkthrough(browser, size, device) {
  console.log(`${size}:`);
  const server = await startServer({ onboarded: false });
  try {
    const { page, errors } = await openPage(browser, server, '[data-testid=choose-character]', device);
    await onboard(page, size);
    const turns = await talkUntilReflection(page, server);
    console.log(`  first reflection after ${turns} replies`);
    await shoot(page, `03-conversation-${size}`);
    const listed = server.velmora('memories', 'list');
    writeFileSync(join(shots, `memories-list-${size}.txt`), listed);
    writeFileSync(join(shots, `reflections-${size}.txt`), server.velmora('reflections'));
    writeFileSync(join(shots, `memories-why-${size}.txt`), server.velmora('memories', 'why'));
    console.log(`  ${recordLines(listed).length} memories, ${reflectionLines(server).length} reflection(s)`);

    // Memories, newest first; then by meaning.
    await openSettingsRow(page, 'Character Settings');
    await page.getByRole('button', { name: 'Memories' }).click();
    await page.waitForSelector('[data-testid=memories] [data-testid=memory]');
    await shoot(page, `04-memories-${size}`);
    await page.fill('input[type=search]', 'my cats from the shelter');
    await page.getByRole('button', { name: 'By meaning' }).click();
    await page.waitForSelector('[data-testid=memory] .memory-score');
    await shoot(page, `05-memories-by-meaning-${size}`);

    // Forget the best match after its confirmation.
    const first = page.locator('[data-testid=memory]').first();
    const forgotten = await first.getAttribute('data-id');
    await first.getByRole('button', { name: 'Forget' }).click();
    const alert = page.getByRole('alertdialog');
    await alert.waitFor();
    await shoot(page, `06-forget-confirmation-${size}`);
    await alert.getByRole('button', { name: 'Forget' }).click();
    await page.waitForFunction((id) => !document.querySelector(`[data-testid=memory][data-id="${id}"]`), forgotten);
    await shoot(page, `07-forgotten-${size}`);
    const stillListed = server.velmora('memories', 'list').includes(forgotten);
    console.log(`  forgot ${forgotten}; still listed by the terminal: ${stillListed}`);
    writeFileSync(join(shots, `memories-list-after-forget-${size}.txt`), server.velmora('memories', 'list'));

    // "Why it remembered" from the newest reply's menu.
    await backToConversation(page);
    await page.locator('.message-assistant .bubble').last().click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Why it remembered' }).click();
    const sheet = page.locator('[data-testid=why-sheet]');
    await sheet.waitFor();
    await shoot(page, `08-why-it-remembered-${size}`);
    await sheet.getByRole('button', { name: 'Done' }).click();
    await sheet.waitFor({ state: 'detached' });

    // The reflection history, its undo after the confirmation.
    await openSettingsRow(page, 'Character Settings');
    const entry = page.locator('[data-testid=reflection-1]');
    await entry.waitFor();
    await entry.scrollIntoViewIfNeeded();
    await shoot(page, `09-reflection-history-${size}`);
    await entry.getByRole('button', { name: 'Undo' }).click();
    await alert.waitFor();
    await shoot(page, `10-undo-confirmation-${size}`);
    await alert.getByRole('button', { name: 'Undo' }).click();
    await entry.getByText('Undone').waitFor();
    await entry.scrollIntoViewIfNeeded();
    await shoot(page, `11-reflection-undone-${size}`);
    writeFileSync(join(shots, `reflections-after-undo-${size}.txt`), server.velmora('reflections'));
    const agentSummary = server.velmora('prefs', 'get', 'agentSummary');
    const userSummary = server.velmora('prefs', 'get', 'userSummary');
    await backToConversation(page);
    const conversationBefore = await page.locator('.message').count();
    const storedBefore = JSON.stringify(storedMessages(server));

    // Characters: to Emma, and back.
    await openSettingsRow(page, 'Characters');
    await page.waitForSelector('[data-testid=characters] .cast-card.current');
    await page.locator('.cast-card img').first().waitFor();
    await shoot(page, `12-characters-${size}`);
    await page.locator('.cast-card', { hasText: 'Emma' }).click();
    await alert.getByText('Talk with Emma now?').waitFor();
    await shoot(page, `13-switch-to-emma-confirmation-${size}`);
    await alert.getByRole('button', { name: 'Switch' }).click();
    await page.waitForSelector('.cast-card.current:has-text("Emma")');
    await backToConversation(page);
    await page.waitForSelector('.nav-title:has-text("Emma")');
    await page.waitForTimeout(1_000); // Emma's own greeting, if she speaks first
    await shoot(page, `14-emma-${size}`);

    await openSettingsRow(page, 'Characters');
    await page.locator('.cast-card', { hasText: 'Velmora' }).click();
    await alert.getByText('Talk with Velmora now?').waitFor();
    await alert.getByRole('button', { name: 'Switch' }).click();
    await page.waitForSelector('.cast-card.current:has-text("Velmora")');
    await backToConversation(page);
    await page.waitForSelector('.nav-title:has-text("Velmora")');
    await page.waitForFunction((count) => document.querySelectorAll('.message').length >= count, conversationBefore);
    await shoot(page, `15-back-to-velmora-${size}`);
    const kept = JSON.stringify(storedMessages(server)) === storedBefore;
    console.log(`  the stored conversation with Velmora is the same after the switch back: ${kept}`);
    await openSettingsRow(page, 'Character Settings');
    await page.waitForFunction(() => document.querySelector('#character-name')?.value === 'Velmora');
    await shoot(page, `16-velmora-character-settings-${size}`);
    const history = page.locator('[data-testid=reflection-2]');
    await history.getByText('Undo of reflection 1').waitFor();
    await history.scrollIntoViewIfNeeded();
    await shoot(page, `17-velmora-reflections-kept-${size}`);
    const restored =
      server.velmora('prefs', 'get', 'agentSummary') === agentSummary &&
      server.velmora('prefs', 'get', 'userSummary') === userSummary;
    console.log(`  characteristics restored after the switch back: ${restored}`);
    if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
    await page.context().close();
  } catch (error) {
    for (const context of browser.contexts()) {
      for (const page of context.pages()) await shoot(page, `failure-${size}`);
    }
    console.log(server.log().slice(-2000));
    throw error;
  } finally {
    await server.stop();
  }
}

const browser = await launchBrowser();
try {
  await walkthrough(browser, 'phone', phone);
  await walkthrough(browser, 'desktop', { ...desktop, viewport: { width: 1280, height: 800 } });
} finally {
  await browser.close();
}
