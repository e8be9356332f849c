// Voice in and out through the browser: holding anywhere on the voice
// presentation records the fake microphone (a WAV of read English), the
// recognised words become the user's stored message, and the reply is
// spoken: its file is recorded on the message and played by the page.
// A bubble's speaker icon plays a reply again. A recording whose tab is
// reloaded is thrown away; the record button follows the conversation
// language; it starts on press, and a tap or a hold decides how it stops.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SPEECH_WORDS,
  browserForFile,
  holdToSpeak,
  openConversation,
  startServer,
  storedMessage,
  storedMessages,
  writeConversation,
} from './harness.mjs';

const browser = browserForFile();

// Resolves when the page's message channel has started playing a file
// whose address ends with `file` (or any file when none is given).
async function waitForPlayed(page, file) {
  const played = await page.waitForFunction(
    (wanted) => {
      const element = document.querySelector('audio[data-channel=message]');
      const url = element?.dataset.played;
      return url && (!wanted || url.endsWith(`/${wanted}`)) ? url : null;
    },
    file ?? null,
  );
  return played.jsonValue();
}

async function clearPlayed(page) {
  await page.evaluate(() => {
    const element = document.querySelector('audio[data-channel=message]');
    if (element) delete element.dataset.played;
  });
}

test('holding to talk: the speech becomes the stored message and the reply is spoken and recorded on it', async () => {
  const server = await startServer({ prefs: { mode: 'chat', velmoraAlwaysSpeakFirst: 'false' } });
  try {
    const { page, errors } = await openConversation(browser(), server);
    const voice = page.locator('[data-testid=voice]');
    await voice.waitFor();
    // The first appearance in the voice presentation asks for the microphone.
    await page.waitForSelector('button.record-button:not([disabled])');

    await holdToSpeak(page);
    await page.waitForSelector('.voice:not(.recording)');

    const stored = await waitForStored(server, (messages) => messages.some((m) => m.role === 'assistant' && m.audioFilename));
    const said = stored.find((m) => m.role === 'user');
    assert.ok(said, 'the transcript is stored as the user’s message');
    const heard = SPEECH_WORDS.filter((word) => said.content.toLowerCase().includes(word));
    assert.ok(heard.length >= 2, `recognised "${said.content}"`);
    const reply = stored.findLast((m) => m.role === 'assistant');
    assert.match(reply.audioFilename, /^[0-9A-Fa-f-]{36}\.mp3$/);
    await waitForPlayed(page, reply.audioFilename);
    await page.waitForSelector('.typewriter');
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test('the speaker icon replays a stored reply, and synthesises one that has no audio yet', async () => {
  const server = await startServer({
    prefs: { velmoraAlwaysSpeakFirst: 'false' },
    prepare: (dataDir) =>
      writeConversation(dataDir, [
        storedMessage(0, 'user', 'Say something'),
        storedMessage(1, 'assistant', 'Here I am (waves) and here I stay.'),
      ]),
  });
  try {
    const { page } = await openConversation(browser(), server);
    const speaker = page.locator('.message-assistant button.speaker');
    await speaker.click();
    // The icon fills for a moment, then empties again.
    assert.equal(await speaker.getAttribute('data-filled'), 'true');
    await page.waitForSelector('.message-assistant button.speaker[data-filled=false]');

    const withAudio = await waitForStored(server, (messages) => Boolean(messages[1].audioFilename));
    const file = withAudio[1].audioFilename;
    await waitForPlayed(page, file);

    await clearPlayed(page);
    await speaker.click();
    await waitForPlayed(page, file);
    assert.equal(storedMessages(server)[1].audioFilename, file, 'a replay plays the stored file, not a new one');
  } finally {
    await server.stop();
  }
});

// The voice presentation once the greeting has been spoken: the record
// button idle and enabled.
async function openVoice(server) {
  const opened = await openConversation(browser(), server);
  await opened.page.waitForSelector('button.record-button.record-idle:not([disabled])');
  return opened;
}

// Holds a finger on the portrait until the recording has run two seconds:
// long enough to be transcribed, were it ended.
async function holdOnThePortrait(page) {
  const box = await page.locator('.portrait').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForSelector('.voice.recording');
  await waitForRecorded(page, 2);
}

// Waits until the recording's time line shows `seconds`.
function waitForRecorded(page, seconds) {
  return page.waitForFunction(
    (text) => document.querySelector('.recording-time')?.textContent?.endsWith(text),
    `0:0${seconds}`,
  );
}

async function pressRecordButton(page) {
  const box = await page.locator('button.record-button').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
}

// Sets the conversation language on the basic settings and comes back.
async function chooseLanguage(page, language) {
  await page.click('button[aria-label="Settings"]');
  await page.getByRole('button', { name: 'Basic Settings' }).click();
  await page.waitForSelector('[data-testid=basic-settings]');
  await page.getByLabel('Language').selectOption(language);
  while (!(await page.locator('[data-testid=conversation]').count())) {
    await page.getByRole('button', { name: 'Back', exact: true }).click();
  }
}

test('a recording whose tab is reloaded is thrown away: nothing is stored and the new page is idle', async () => {
  const server = await startServer({ prefs: { mode: 'chat' } });
  try {
    const { page, errors } = await openVoice(server);
    const greeting = await waitForStored(server, (messages) => messages.length === 1);

    await holdOnThePortrait(page);
    await page.reload();
    await page.waitForSelector('button.record-button.record-idle:not([disabled])');
    await page.mouse.up();
    assert.equal(await page.locator('.voice.recording').count(), 0);
    assert.equal(await page.locator('.too-short').count(), 0);

    // A typed turn afterwards is the only thing stored after the greeting.
    await page.locator('button[aria-label="Text"]').click();
    await page.getByPlaceholder('Type to chat, or use / for actions').fill('Still there?');
    await page.locator('button[aria-label="Send"]').click();
    const after = await waitForStored(server, (messages) => messages.length === 3);
    assert.deepEqual(after.map((m) => m.role), ['assistant', 'user', 'assistant']);
    assert.equal(after[0].id, greeting[0].id);
    assert.equal(after[1].content, 'Still there?');
    assert.doesNotMatch(server.log(), /Stopping recording|Received transcription/);
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test('a capture whose connection drops is thrown away once the page is back, though the server never saw the drop', async () => {
  const server = await startServer({ prefs: { mode: 'chat' } });
  try {
    const { page, errors } = await openVoice(server);
    await waitForStored(server, (messages) => messages.length === 1);
    // The page's sockets go through the test, which can cut the page's side
    // alone: the server's side stays open, as after a network change.
    const pageSides = [];
    await page.routeWebSocket(/\/ws$/, (ws) => {
      ws.onClose(() => {});
      ws.connectToServer();
      pageSides.push(ws);
    });
    await page.reload();
    await page.waitForSelector('button.record-button.record-idle:not([disabled])');

    await holdOnThePortrait(page);
    await pageSides[0].close();
    await page.waitForSelector('.voice:not(.recording)');
    await page.waitForSelector('button.record-button.record-idle:not([disabled])');
    await page.mouse.up();
    assert.ok(pageSides.length >= 2, 'the page connected again');
    assert.equal(storedMessages(server).length, 1, 'only the greeting is stored');
    assert.doesNotMatch(server.log(), /Stopping recording|Received transcription/);
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test('the record button says why it is off in a language without recognition, and works again back in English', async () => {
  const server = await startServer({ prefs: { mode: 'chat' } });
  try {
    const { page, errors } = await openVoice(server);
    assert.equal(await page.getByTestId('record-note').count(), 0);

    await chooseLanguage(page, 'German');
    await page.waitForSelector('button.record-button[disabled]');
    assert.equal(
      await page.getByTestId('record-note').textContent(),
      'Speech input is not available in this language.',
    );

    await chooseLanguage(page, 'English');
    await page.waitForSelector('button.record-button.record-idle:not([disabled])');
    assert.equal(await page.getByTestId('record-note').count(), 0);
    await pressRecordButton(page);
    await page.mouse.up();
    await page.waitForSelector('.voice.recording');
    await pressRecordButton(page);
    await page.mouse.up();
    await page.waitForSelector('.voice:not(.recording)');
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test('the record button starts on press; a tap records until the next tap, a hold until it is released', async () => {
  const server = await startServer({ prefs: { mode: 'chat' } });
  try {
    const { page, errors } = await openVoice(server);
    const spoken = () => storedMessages(server).filter((m) => m.role === 'user').length;

    // A tap: recording from the press on, and still after the release.
    await pressRecordButton(page);
    await page.waitForSelector('.voice.recording');
    await page.mouse.up();
    await waitForRecorded(page, 3);
    await pressRecordButton(page);
    await page.waitForSelector('.voice:not(.recording)');
    await page.mouse.up();
    await waitForStored(server, () => spoken() === 1);

    // A hold: stops as the finger lifts.
    await page.waitForSelector('button.record-button.record-idle');
    await pressRecordButton(page);
    await page.waitForSelector('.voice.recording');
    await waitForRecorded(page, 3);
    await page.mouse.up();
    await page.waitForSelector('.voice:not(.recording)');
    assert.equal(await page.locator('.too-short').count(), 0);
    const stored = await waitForStored(server, () => spoken() === 2);
    const heard = stored.filter((m) => m.role === 'user').map((m) => m.content);
    for (const said of heard) {
      assert.ok(SPEECH_WORDS.some((word) => said.toLowerCase().includes(word)), `recognised "${said}"`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

async function waitForStored(server, done) {
  for (let attempt = 0; attempt < 1200; attempt++) {
    const messages = storedMessages(server);
    if (done(messages)) return messages;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the stored conversation never got there:\n${JSON.stringify(storedMessages(server), null, 1)}`);
}
