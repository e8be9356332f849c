// The settings screens end to end: a mode switch and a rename that show in
// the conversation, "Reset Memory", the voice picker's sample, the own key,
// which the page shows only masked once accepted, changes that reach the
// next request at the model gateway, the mode a fresh installation shows,
// Back and the browser's history, and sharing without a share sheet.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  desktop,
  browserForFile,
  openConversation,
  openPage,
  phone,
  recordSentFrames,
  sentIntents,
  GATEWAY_EMBEDDING,
  seedConversation,
  startRecordingGateway,
  startServer,
  storedMessage,
  storedMessages,
  storedPref,
  writeConversation,
  writeMemories,
} from './harness.mjs';

const browser = browserForFile();

const quiet = { velmoraAlwaysSpeakFirst: 'false', mode: 'chathistory' };
const earlier = [
  storedMessage(0, 'user', 'Do you remember the song?'),
  storedMessage(1, 'assistant', 'The one from the old game, of course.'),
];

// Runs in the page: every media element's play() notes the address it
// plays in window.playedSources (src, not currentSrc, which shows a new
// source only once it loads).
function recordPlayedSources() {
  window.playedSources = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.playedSources.push(this.src);
    return play.call(this);
  };
}

// The voice settings on a phone, with the picker's rows; plays are recorded.
async function openVoicePicker(server) {
  const { page, errors } = await openConversation(browser(), server, phone, { init: recordPlayedSources });
  await openSettings(page, 'Voice Settings');
  await page.waitForSelector('[data-testid=voice-settings]');
  return { page, errors, rows: page.locator('.voice-row') };
}

async function openSettings(page, row) {
  await page.click('button[aria-label="Settings"]');
  await page.waitForSelector('[data-testid=settings]');
  if (row) await page.getByRole('button', { name: row }).click();
}

// Types one more key at the end of `field`, which holds a text at its
// limit; the server cuts it back, raises the word-limit alert with
// `message`, and the field then holds exactly the text at the limit again.
async function typeOnePastTheLimit(page, field, kept, message) {
  await page.focus(field);
  await page.keyboard.press('End');
  await page.keyboard.type('z');
  const alert = page.getByRole('alertdialog');
  await alert.getByText('Word Limit Exceeded').waitFor();
  await alert.getByText(message).waitFor();
  await alert.getByRole('button', { name: 'Got it!' }).click();
  await alert.waitFor({ state: 'detached' });
  await page.waitForFunction(([selector, text]) => document.querySelector(selector)?.value === text, [field, kept]);
}

async function backToConversation(page) {
  while (!(await page.locator('[data-testid=conversation]').count())) {
    await page.getByRole('button', { name: 'Back', exact: true }).click();
  }
}

describe('settings', () => {
  test('the chat mode switch shows in the conversation (phone)', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      await page.waitForSelector('[data-testid=text]');
      await openSettings(page, 'Basic Settings');
      await page.waitForSelector('[data-testid=basic-settings]');
      await page.getByLabel('Chat Mode').selectOption('chat');
      await page.waitForFunction(() => document.querySelector('[data-testid=basic-settings]') !== null);
      await page.getByText('Longer memory slows response but deepens understanding.').waitFor();
      await page.getByLabel('Memory Length').selectOption('3');
      await page.getByLabel('Enable Background Sound').click();
      await page.getByText('Volume: 60').waitFor();
      assert.equal(storedPref(server, 'mode'), 'chat');
      assert.equal(storedPref(server, 'selectedMemoryLength'), '3');
      await backToConversation(page);
      await page.waitForSelector('[data-testid=voice]');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('a rename shows the new name with an empty conversation, and the old one comes back (desktop)', async () => {
    const server = await startServer({ prefs: quiet, prepare: (dataDir) => writeConversation(dataDir, earlier) });
    try {
      const { page, errors } = await openConversation(browser(), server, desktop);
      await page.waitForSelector('.message-assistant .bubble:has-text("The one from the old game")');
      await openSettings(page, 'Character Settings');
      await page.waitForSelector('[data-testid=character-settings]');
      // The field shows the stored name once the screen's fresh state arrives.
      await page.waitForFunction(() => document.querySelector('#character-name')?.value === 'Velmora');
      assert.equal(await page.getByText('Change name will reset history.').count(), 0);

      await page.fill('#character-name', 'Mia');
      await page.getByText('Change name will reset history.').waitFor();
      await page.click('button[aria-label="Change name"]');
      await page.getByText('Change name will reset history.').waitFor({ state: 'detached' });
      assert.equal(storedPref(server, 'agentName'), 'Mia');
      await backToConversation(page);
      await page.waitForSelector('.nav-title:has-text("Mia")');
      assert.equal(await page.locator('.message').count(), 0, 'Mia has no conversation yet');

      await openSettings(page, 'Character Settings');
      await page.waitForFunction(() => document.querySelector('#character-name')?.value === 'Mia');
      await page.fill('#character-name', 'Velmora');
      await page.click('button[aria-label="Change name"]');
      await backToConversation(page);
      await page.waitForSelector('.message-assistant .bubble:has-text("The one from the old game")');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('editors with a limit hold what is kept when typed past it key by key; a blank name is refused (phone)', async () => {
    const server = await startServer({ prefs: { ...quiet, allowStory: 'true' } });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      await openSettings(page, 'Character Settings');
      await page.waitForFunction(() => document.querySelector('#character-name')?.value === 'Velmora');

      for (const blank of ['\u3000', ' \u00A0 ']) {
        await page.fill('#character-name', blank);
        await page.getByText("The character's name cannot be empty or only white space.").waitFor();
        assert.equal(await page.locator('button[aria-label="Change name"]').count(), 0, 'no checkmark for a blank name');
      }
      await page.fill('#character-name', 'Velmora');
      await page.getByText("The character's name cannot be empty or only white space.").waitFor({ state: 'detached' });
      assert.equal(storedPref(server, 'agentName'), 'Velmora');

      const traits = 't'.repeat(150);
      await page.getByRole('button', { name: 'Edit' }).first().click();
      await page.fill('textarea[aria-label=Traits]', traits);
      for (let round = 0; round < 2; round++) {
        await typeOnePastTheLimit(page, 'textarea[aria-label=Traits]', traits, 'Traits should be less than 30 words');
      }
      await page.getByRole('button', { name: 'Save' }).click();
      await page.getByText(traits).waitFor();
      assert.equal(storedPref(server, 'traits'), traits, 'Save stores what the field showed');

      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await page.getByRole('button', { name: 'Advanced Settings' }).click();
      await page.waitForSelector('[data-testid=advanced-settings]');
      await page.click('button[aria-label="Edit Story Theme"]');
      const theme = 'w'.repeat(300);
      await page.fill('textarea[aria-label="Story theme"]', theme);
      await typeOnePastTheLimit(page, 'textarea[aria-label="Story theme"]', theme, 'No more than 60 words');
      assert.equal(storedPref(server, 'VelmoraStoryTheme'), theme);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('"Back Up Now" downloads a backup holding the store and its manifest, the card rows a PNG card (phone)', async () => {
    const server = await startServer({ prefs: quiet, prepare: (dataDir) => writeConversation(dataDir, earlier) });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      await openSettings(page, 'Advanced Settings');
      await page.waitForSelector('[data-testid=advanced-settings]');
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('back-up-now').click()]);
      assert.match(download.suggestedFilename(), /^velmora-\d{4}-\d{2}-\d{2}\.velmora-backup$/);
      const bytes = readFileSync(await download.path());
      assert.equal(bytes.subarray(0, 13).toString(), 'manifest.json', 'the manifest comes first');
      const manifest = JSON.parse(bytes.subarray(512, bytes.indexOf(0, 512)).toString());
      assert.equal(manifest.format, 'velmora-backup');
      assert.deepEqual(
        manifest.parts.map((part) => part.name),
        ['prefs.sqlite'],
      );
      assert.ok(bytes.includes(Buffer.from('SQLite format 3')), 'the store travels in the file');

      for (const [row, withMemories] of [['export-card', false], ['export-card-with-memories', true]]) {
        const [card] = await Promise.all([page.waitForEvent('download'), page.getByTestId(row).click()]);
        assert.equal(card.suggestedFilename(), 'velmora-character-card.png');
        const png = readFileSync(await card.path());
        assert.equal(png.subarray(1, 4).toString(), 'PNG');
        const chunk = (keyword) => {
          const at = png.indexOf(Buffer.from(`tEXt${keyword}\0`));
          assert.ok(at > 0, keyword);
          const length = png.readUInt32BE(at - 4);
          return JSON.parse(Buffer.from(png.subarray(at + 5 + keyword.length, at + 4 + length).toString(), 'base64').toString());
        };
        assert.equal(chunk('chara').spec, 'chara_card_v2');
        const v3 = chunk('ccv3');
        assert.equal(v3.data.name, 'Velmora');
        assert.equal('messages' in v3.data.extensions.velmora, withMemories, row);
      }
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('"Reset Memory" asks first, then empties the conversation (phone)', async () => {
    const server = await startServer({ prefs: quiet, prepare: (dataDir) => writeConversation(dataDir, earlier) });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      await openSettings(page, 'Character Settings');
      await page.getByRole('button', { name: 'Reset Memory' }).click();
      const alert = page.getByRole('alertdialog');
      await alert.getByText('Are you sure you want to reset? This will remove all previous messages and memories.').waitFor();
      await alert.getByRole('button', { name: 'Cancel' }).click();
      assert.equal(storedMessages(server).length, 2, 'cancel keeps everything');

      await page.getByRole('button', { name: 'Reset Memory' }).click();
      await alert.getByRole('button', { name: 'Reset' }).click();
      await alert.waitFor({ state: 'detached' });
      assert.deepEqual(storedMessages(server), []);
      await backToConversation(page);
      await page.waitForSelector('[data-testid=text]');
      assert.equal(await page.locator('.message').count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  // What the words typed before a reset leave on disk: nothing in the
  // preference file, its log, console.log or its rotated copy, read while
  // the app still runs.
  test('after "Reset Memory" the typed words are readable in no file of the data folder (phone)', async () => {
    const phrase = 'Zephyrine kept the lighthouse on Quillon Rock';
    const server = await startServer({ prefs: quiet });
    const files = ['prefs.sqlite', 'prefs.sqlite-wal', 'console.log', 'console.log.1'];
    const holding = () =>
      files.filter((name) => {
        const file = join(server.dataDir, name);
        return existsSync(file) && readFileSync(file).includes(phrase);
      });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      await page.fill('textarea.text-field', `${phrase}, remember?`);
      await page.click('button.send-button');
      await page.waitForSelector('.message-assistant');
      assert.ok(holding().includes('console.log'), 'the prompt quoted the words');
      assert.ok(holding().some((name) => name.startsWith('prefs.sqlite')));

      await openSettings(page, 'Character Settings');
      await page.getByRole('button', { name: 'Reset Memory' }).click();
      const alert = page.getByRole('alertdialog');
      await alert.getByRole('button', { name: 'Reset' }).click();
      await alert.waitFor({ state: 'detached' });
      assert.deepEqual(storedMessages(server), []);
      assert.deepEqual(holding(), []);
      assert.match(readFileSync(join(server.dataDir, 'console.log'), 'utf8'), /^Reset Memory: the earlier console lines/);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('a reply still on its way when "Reset Memory" is confirmed is neither stored nor shown (phone)', async () => {
    const gateway = await startRecordingGateway('You told me about the lighthouse keeper.');
    const server = await startServer({ prefs: quiet, args: ['--model-gateway', gateway.url] });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      gateway.delay(3000);
      await page.fill('textarea.text-field', 'The lighthouse keeper is my secret.');
      await page.click('button.send-button');
      await page.waitForSelector('.message-user .bubble');
      await openSettings(page, 'Character Settings');
      await page.getByRole('button', { name: 'Reset Memory' }).click();
      await page.getByRole('alertdialog').getByRole('button', { name: 'Reset' }).click();
      await page.getByRole('alertdialog').waitFor({ state: 'detached' });
      await backToConversation(page);

      // The reply arrives after the reset (the console says it was dropped);
      // the typing indicator goes.
      assert.equal(gateway.requests.filter((r) => r.service !== 'openai-embedding').length, 1);
      const consoleFile = join(server.dataDir, 'console.log');
      const dropped = () =>
        existsSync(consoleFile) &&
        readFileSync(consoleFile, 'utf8').includes('A reply asked before the conversation was replaced is dropped');
      for (let i = 0; !dropped() && i < 200; i++) await new Promise((resolve) => setTimeout(resolve, 100));
      assert.ok(dropped(), 'the reply came and was dropped');
      await page.waitForFunction(() => !document.querySelector('.typing-indicator'));
      assert.deepEqual(storedMessages(server), [], 'nothing of the turn is stored');
      assert.equal(await page.locator('.bubble').count(), 0);

      // The next turn is answered into the new conversation.
      gateway.delay(0);
      await page.fill('textarea.text-field', 'Hello again');
      await page.click('button.send-button');
      await page.waitForSelector('.message-assistant .bubble');
      assert.deepEqual(
        storedMessages(server).map((m) => m.content),
        ['Hello again', 'You told me about the lighthouse keeper.'],
      );
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
      await gateway.stop();
    }
  });

  test('the voice picker stores the voice and plays its sample (phone)', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page, errors, rows } = await openVoicePicker(server);
      const second = await rows.nth(1).getAttribute('data-voice');
      const sample = page.waitForResponse((response) => response.url().includes('/audio/') && response.ok());
      await rows.nth(1).click();
      await page.waitForSelector(`.voice-row.selected[data-voice="${second}"]`);
      assert.equal(storedPref(server, 'voiceID'), second);
      await sample;
      await page.waitForFunction(() => window.playedSources.some((source) => source.includes('/audio/')));
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('the voice picker replays nothing for the voice already chosen, and its sample ends with the screen (phone)', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page, errors, rows } = await openVoicePicker(server);
      const voices = await Promise.all([1, 2, 3].map((i) => rows.nth(i).getAttribute('data-voice')));
      const played = (voice) => page.evaluate((v) => window.playedSources.filter((s) => s.includes(v)).length, voice);
      const waitPlayed = (voice) => page.waitForFunction((v) => window.playedSources.some((s) => s.includes(v)), voice);

      await rows.nth(1).click();
      await waitPlayed(voices[0]);
      await rows.nth(1).click();
      await rows.nth(2).click();
      await waitPlayed(voices[1]);
      assert.equal(await played(voices[0]), 1, 'the selected voice is not played again');

      // Leaving the screen silences the sample that is playing.
      await rows.nth(3).click();
      await waitPlayed(voices[2]);
      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await page.waitForSelector('[data-testid=settings]');
      await page.waitForFunction(() => {
        const preview = document.querySelector('audio[data-channel=preview]');
        return preview && preview.paused && !preview.getAttribute('src');
      });
      assert.equal(storedPref(server, 'voiceID'), voices[2]);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('the voice settings route gives way to the hub while the language has no high-quality voice (desktop)', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page, errors } = await openConversation(browser(), server, desktop);
      await page.evaluate(() => {
        location.hash = '#/settings/voice';
      });
      await page.waitForSelector('[data-testid=voice-settings]');

      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await page.getByRole('button', { name: 'Basic Settings' }).click();
      await page.getByLabel('Language').selectOption('Thai');
      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await page.waitForSelector('[data-testid=settings]');
      assert.equal(await page.getByRole('button', { name: 'Voice Settings' }).count(), 0);

      // Counted right after the refused entry is pushed: an in-app Back may
      // have left forward entries, which that push drops.
      const entries = await page.evaluate(() => {
        location.hash = '#/settings/voice';
        return history.length;
      });
      await page.waitForFunction(() => location.hash === '#/settings');
      await page.waitForSelector('[data-testid=settings]');
      assert.equal(await page.locator('[data-testid=voice-settings]').count(), 0);
      // The hub took the refused entry's place: Back does not lead to it again.
      assert.equal(await page.evaluate(() => history.length), entries);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('memory length, temperature and the own key reach the next request at the gateway (desktop)', async () => {
    // The three oldest memories match every search best; the three newest
    // are in every prompt as the recent ones.
    const matching = ['Memory of tea.', 'Memory of rain.', 'Memory of a cat.'];
    const recent = ['Memory of songs.', 'Memory of a map.', 'Memory of a kite.'];
    const memoriesIn = (prompt) => [...matching, ...recent].filter((memory) => prompt.includes(memory)).length;
    const gateway = await startRecordingGateway();
    const server = await startServer({
      prefs: quiet,
      args: ['--model-gateway', gateway.url],
      prepare: (dataDir) => {
        seedConversation(dataDir, 20);
        writeMemories(dataDir, [
          ...matching.map((context) => ({ context, embedding: GATEWAY_EMBEDDING })),
          ...recent.map((context) => ({ context, embedding: [0.8, -0.6, 0, 0] })),
        ]);
      },
    });
    const key = `sk-${'Xy7'.repeat(16)}`;
    const seededIn = (text) => (text.match(/(Question|Answer) number \d+/g) ?? []).length;
    const replies = (page) => page.locator('.message-assistant .bubble:has-text("Noted, and thank you.")');
    const turn = async (page, text) => {
      const before = gateway.requests.length;
      const answered = await replies(page).count();
      await page.fill('textarea.text-field', text);
      await page.click('button.send-button');
      await page.waitForSelector(`.message-user .bubble:has-text("${text}")`);
      await replies(page).nth(answered).waitFor();
      const sent = gateway.requests.slice(before);
      const chat = sent.filter((request) => request.service === 'openai-gpt');
      const search = sent.filter((request) => request.service === 'openai-embedding');
      assert.ok(chat.length >= 1 && search.length >= 1, `a turn asks for a reply and searches memories: ${sent.map((r) => r.service)}`);
      return { chat: chat[0], search: search[0] };
    };
    try {
      const { page, errors } = await openConversation(browser(), server, desktop);
      await page.waitForSelector('[data-testid=text]');
      const first = await turn(page, 'First question after the seed');
      assert.equal(first.chat.body.temperature, 1);
      assert.equal(first.chat.headers['x-api-key'], undefined, 'no own key yet');
      const mediumWindow = seededIn(JSON.stringify(first.search.body.input));
      assert.equal(memoriesIn(first.chat.body.messages[0].content), 3 + 2, 'medium: three recent and two found');

      await openSettings(page, 'Basic Settings');
      await page.waitForSelector('[data-testid=basic-settings]');
      await page.getByLabel('Memory Length').selectOption('1');
      await page.getByLabel('Temperature', { exact: true }).fill('0.4');
      await page.getByText('Temperature: 0.4').waitFor();
      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await page.getByRole('button', { name: 'Advanced Settings' }).click();
      await page.getByTestId('use-my-key').click();
      await page.getByLabel('Paste OpenAI API Key here').fill(key);
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByRole('alertdialog').getByRole('button', { name: 'Got it!' }).click();
      await backToConversation(page);

      const second = await turn(page, 'Second question after the change');
      assert.equal(second.chat.body.temperature, 0.4);
      assert.equal(second.chat.headers['x-api-key'], key);
      const shortWindow = seededIn(JSON.stringify(second.search.body.input));
      assert.ok(shortWindow < mediumWindow, `a shorter memory searches with fewer messages (${shortWindow} < ${mediumWindow})`);
      assert.equal(memoriesIn(second.chat.body.messages[0].content), 3 + 1, 'short: three recent and one found');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
      await gateway.stop();
    }
  });

  test('the own key: the switch asks for a key first, a valid one is stored once and shown masked (phone)', async () => {
    const server = await startServer({ prefs: quiet });
    const key = `sk-${'Ab3'.repeat(16)}`;
    try {
      const { page, errors } = await openConversation(browser(), server, phone, { init: recordSentFrames });
      await openSettings(page, 'Advanced Settings');
      await page.waitForSelector('[data-testid=advanced-settings]');
      const toggle = page.getByTestId('use-my-key');
      await page.getByTestId('use-my-key').click();
      await page.getByTestId('key-request').waitFor();
      assert.equal(await toggle.isChecked(), false, 'the switch stays off until a key is saved');
      assert.equal(storedPref(server, 'useMyKey'), 'false');
      const field = page.getByLabel('Paste OpenAI API Key here');
      assert.equal(await field.getAttribute('type'), 'password');

      await field.fill(`${key} `);
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByText('Your API Key is invalid').waitFor();
      // `prefs get` shows a stored key only masked, and nothing while none is stored.
      assert.equal(storedPref(server, 'myAPIKey'), '', 'a key that fails is not stored');
      assert.equal(await toggle.isChecked(), false);

      await field.fill(key);
      assert.equal(storedPref(server, 'myAPIKey'), '', 'typing stores nothing');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      const alert = page.getByRole('alertdialog');
      await alert.getByText('API Key saved successfully!').waitFor();
      await alert.getByRole('button', { name: 'Got it!' }).click();
      const masked = page.getByTestId('masked-key');
      assert.equal(await masked.textContent(), key.slice(0, 10) + '*'.repeat(41));
      assert.equal(await toggle.isChecked(), true, 'the saved key switches it on');
      assert.equal(storedPref(server, 'apikeyValid'), 'true');
      assert.equal(storedPref(server, 'useMyKey'), 'true');
      // The whole masked key is on screen at phone width, nothing cut off.
      const fits = await masked.evaluate((element) => ({
        whole: element.scrollWidth <= element.clientWidth,
        right: element.getBoundingClientRect().right,
      }));
      assert.ok(fits.whole, 'the masked key is not cut');
      assert.ok(fits.right <= 390, `the masked key ends inside the screen (${fits.right})`);
      await masked.scrollIntoViewIfNeeded();

      // The key went to the server only with the two Saves, not as it was typed.
      const carrying = (await page.evaluate(() => window.sentFrames))
        .filter((frame) => frame.includes(key))
        .map((frame) => JSON.parse(frame));
      assert.deepEqual(
        carrying.map((frame) => [frame.name, frame.args.text]),
        [
          ['advanced.checkKey', `${key} `],
          ['advanced.checkKey', key],
        ],
      );

      // Another page gets the settings from the server: the key is not in them.
      const other = await page.context().newPage();
      const frames = [];
      other.on('websocket', (socket) => socket.on('framereceived', (frame) => frames.push(String(frame.payload))));
      await other.goto(`${server.url}#/settings/advanced`);
      await other.getByTestId('masked-key').waitFor();
      assert.ok(frames.length > 0);
      assert.ok(!frames.some((frame) => frame.includes(key.slice(10))), 'the key never reaches a page');
      assert.ok(!server.log().includes(key.slice(10)), 'the key is not logged');
      // The console file is made with its first line.
      const consoleFile = join(server.dataDir, 'console.log');
      const consoleLog = existsSync(consoleFile) ? readFileSync(consoleFile, 'utf8') : '';
      assert.ok(!consoleLog.includes(key.slice(10)), 'nor in console.log');
      await other.close();

      // Save on the empty field after Edit claims nothing and keeps the key.
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      assert.equal(await field.inputValue(), '', 'Edit starts empty');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByText('Your API Key is invalid').waitFor();
      assert.equal(await page.getByRole('alertdialog').count(), 0);
      assert.equal(storedPref(server, 'apikeyValid'), 'false');
      assert.notEqual(storedPref(server, 'myAPIKey'), '', 'the key saved before is kept');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('a double click on Save checks the key once: no refusal shows beside the success (desktop)', async () => {
    const server = await startServer({ prefs: quiet });
    const key = `sk-${'Zx9'.repeat(16)}`;
    try {
      const { page, errors } = await openConversation(browser(), server, desktop, { init: recordSentFrames });
      await openSettings(page, 'Advanced Settings');
      await page.getByTestId('use-my-key').click();
      const field = page.getByLabel('Paste OpenAI API Key here');
      const save = page.getByRole('button', { name: 'Save', exact: true });
      const checks = async () => (await sentIntents(page)).filter((name) => name === 'advanced.checkKey').length;

      // A refused key: the second click of the pair asks nothing new.
      await field.fill('sk-short');
      await save.dblclick();
      await page.getByText('Your API Key is invalid').waitFor();
      assert.equal(await checks(), 1);

      await field.fill(key);
      await save.dblclick();
      const alert = page.getByRole('alertdialog');
      await alert.getByText('API Key saved successfully!').waitFor();
      await alert.getByRole('button', { name: 'Got it!' }).click();
      await page.getByTestId('masked-key').waitFor();
      assert.equal(await checks(), 2, 'each text was sent to be checked once');
      assert.equal(await page.locator('.notice').count(), 0, 'no refusal is shown');

      // After Edit the same key can be saved again.
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await field.fill(key);
      await save.click();
      await alert.getByText('API Key saved successfully!').waitFor();
      assert.equal(await checks(), 3);
      assert.equal(storedPref(server, 'apikeyValid'), 'true');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('a fresh installation shows the mode the conversation is in, and choosing Voice changes it (phone)', async () => {
    const server = await startServer({ onboarded: false, prefs: { velmoraAlwaysSpeakFirst: 'false' } });
    try {
      const { page, errors } = await openPage(browser(), server, '[data-testid=choose-character]', phone);
      await page.getByRole('button', { name: 'Confirm' }).click();
      await page.waitForSelector('[data-testid=user-information]');
      await page.fill('#nickname', 'Kim');
      await page.getByRole('button', { name: 'Confirm' }).click();
      await page.waitForSelector('[data-testid=conversation] [data-testid=text]');
      assert.equal(storedPref(server, 'mode'), 'chathistory');

      await openSettings(page, 'Basic Settings');
      await page.waitForSelector('[data-testid=basic-settings]');
      const picker = page.getByLabel('Chat Mode');
      assert.equal(await picker.inputValue(), 'chathistory');
      assert.equal(await picker.locator('option:checked').textContent(), 'Text');
      await picker.selectOption('chat');
      await page.waitForFunction((select) => select.value === 'chat', await picker.elementHandle());
      assert.equal(storedPref(server, 'mode'), 'chat');
      await backToConversation(page);
      await page.waitForSelector('[data-testid=voice]');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('in-app Back walks the history, so the browser\'s Back and Forward follow the screens (desktop)', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page, errors } = await openConversation(browser(), server, desktop);
      const depth = () => page.evaluate(() => history.length);
      const start = await depth();
      const back = () => page.getByRole('button', { name: 'Back', exact: true }).click();
      await openSettings(page, 'Basic Settings');
      await page.waitForSelector('[data-testid=basic-settings]');
      assert.equal(await depth(), start + 2, 'the hub and Basic Settings');
      await back();
      await page.waitForSelector('[data-testid=settings]');
      await back();
      await page.waitForSelector('[data-testid=conversation]');
      assert.equal(await depth(), start + 2, 'Back pushes nothing');
      assert.equal(new URL(page.url()).hash, '');

      await page.goForward();
      await page.waitForSelector('[data-testid=settings]');
      await page.goForward();
      await page.waitForSelector('[data-testid=basic-settings]');
      await back();
      await page.waitForSelector('[data-testid=settings]');
      await page.goBack();
      await page.waitForSelector('[data-testid=conversation]');
      assert.equal(await depth(), start + 2);

      // A link straight into a screen: Back replaces it with its parent.
      const linked = await page.context().newPage();
      await linked.goto(`${server.url}#/settings/advanced`);
      await linked.waitForSelector('[data-testid=advanced-settings]');
      const linkedStart = await linked.evaluate(() => history.length);
      await linked.getByRole('button', { name: 'Back', exact: true }).click();
      await linked.waitForSelector('[data-testid=settings]');
      await linked.getByRole('button', { name: 'Back', exact: true }).click();
      await linked.waitForSelector('[data-testid=conversation]');
      assert.equal(await linked.evaluate(() => history.length), linkedStart);
      assert.equal(new URL(linked.url()).hash, '');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('"Share with Friends" without a share sheet copies the link and says so (phone)', async () => {
    const address = 'https://example.org/velmora';
    const server = await startServer({
      prefs: quiet,
      prepare: (dataDir) => writeFileSync(join(dataDir, 'links.json'), JSON.stringify({ storePage: address })),
    });
    try {
      const { page, errors } = await openConversation(browser(), server, phone, {
        init: () => {
          delete Navigator.prototype.share;
        },
      });
      assert.equal(await page.evaluate(() => typeof navigator.share), 'undefined');
      await openSettings(page, 'Feedback & Support');
      await page.getByRole('button', { name: 'Share with Friends' }).click();
      await page.getByRole('status').getByText('Link copied').waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });
  test('a character photo is stored and shown in the conversation; one not stored is not shown (phone)', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      // A photo made by the browser itself: a red square with a white bar.
      const photo = join(server.dataDir, 'photo.jpg');
      const encoded = await page.evaluate(() => {
        const canvas = document.createElement('canvas');
        canvas.width = 640;
        canvas.height = 480;
        const paint = canvas.getContext('2d');
        paint.fillStyle = '#d02020';
        paint.fillRect(0, 0, 640, 480);
        paint.fillStyle = '#ffffff';
        paint.fillRect(100, 200, 440, 80);
        return canvas.toDataURL('image/jpeg', 0.9).split(',')[1];
      });
      writeFileSync(photo, Buffer.from(encoded, 'base64'));
      const choosePhoto = async () => {
        await page.getByRole('button', { name: 'Choose a photo' }).click();
        const chooser = page.waitForEvent('filechooser');
        await page.getByRole('button', { name: 'Photo Library' }).click();
        await (await chooser).setFiles(photo);
        await page.getByText('Move and Scale').waitFor();
        await page.getByRole('button', { name: 'Choose', exact: true }).click();
      };
      const avatar = page.locator('.avatar-picture img');

      await openSettings(page, 'Character Settings');
      await choosePhoto();
      const stored = join(server.dataDir, 'Documents', 'velmora.jpg');
      await page.waitForFunction(() => document.querySelector('.avatar-picture img')?.src.startsWith('blob:'));
      for (let i = 0; !existsSync(stored) && i < 100; i++) await new Promise((resolve) => setTimeout(resolve, 100));
      assert.deepEqual([...readFileSync(stored).subarray(0, 2)], [0xff, 0xd8], 'stored as a JPEG');

      await backToConversation(page);
      const header = page.locator('.header img');
      // The header's address changes with the stored file (it was v=1).
      await page.waitForFunction(() =>
        /\/pictures\/Velmora\?v=([2-9]|\d\d)/.test(document.querySelector('.header img')?.src),
      );
      assert.equal(await header.evaluate((img) => img.naturalWidth > 0), true, 'the stored photo is drawn');

      // The server goes away before the next photo is chosen: the page says
      // so and keeps showing the stored picture, not the one it could not keep.
      await openSettings(page, 'Character Settings');
      await avatar.waitFor();
      const before = await avatar.getAttribute('src');
      await server.halt();
      await choosePhoto();
      await page.getByText('The photo could not be saved.').waitFor();
      assert.equal(await avatar.getAttribute('src'), before, 'the picture shown is the stored one');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });
});
