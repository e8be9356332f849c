// Not a test: takes the README's pictures of both presentations, at phone
// size, from a real `velmora serve` on the offline gateway with a short
// conversation stored beforehand and one turn typed through the page.
// Usage (after a build): VELMORA_BIN=build/release/apps/velmora
//   VELMORA_WEB_DIR=build/release/web node tests/e2e/screenshots.mjs docs/screenshots
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openConversation, phone, startServer, storedMessage, writeConversation } from './harness.mjs';

const out = process.argv[2] ?? 'docs/screenshots';
const conversation = [
  ['assistant', '(looks up from the register and smiles) Oh, hi! You came back. I was hoping you would.'],
  ['user', 'Of course I did. How was your shift?'],
  ['assistant', 'Long! I gave someone the wrong change again (sighs) but they were nice about it. Then I sang along to the radio when nobody was around.'],
  ['system', 'Velmora hums a little tune while restocking the shelves.'],
  ['user', 'What song was it?'],
  ['assistant', '(laughs softly) Something from an old game soundtrack. It always makes the night feel shorter.'],
];

mkdirSync(out, { recursive: true });
const browser = await launchBrowser();
const server = await startServer({
  prefs: { velmoraAlwaysSpeakFirst: 'false' },
  prepare: (dataDir) =>
    writeConversation(dataDir, conversation.map(([role, text], i) => storedMessage(i, role, text))),
});
try {
  const { page } = await openConversation(browser, server, phone);
  await page.fill('textarea.text-field', 'Will you sing it for me?');
  await page.click('button.send-button');
  await page.waitForFunction(() => document.querySelectorAll('.message-assistant').length >= 4);
  await page.waitForSelector('.typing-indicator', { state: 'detached' });
  await page.screenshot({ path: join(out, 'text.png') });

  await page.click('button[aria-label="Voice"]');
  await page.waitForSelector('.typewriter[data-typed=done]');
  await page.screenshot({ path: join(out, 'voice.png') });
  console.log(`screenshots: ${join(out, 'text.png')}, ${join(out, 'voice.png')}`);
} finally {
  await server.stop();
  await browser.close();
}
