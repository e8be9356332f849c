// The text presentation end to end: typed turns and actions through the
// real server and the offline companion, editing and copying a reply,
// switching presentations, a very long conversation, a connection that
// drops in the middle of a turn, a conversation that cannot be saved, a
// reply that does not come (the model failing, the user's own key missing or
// refused) and a typed turn over TLS.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  deadGatewayUrl,
  desktop,
  browserForFile,
  openConversation,
  phone,
  seedConversation,
  startRecordingGateway,
  startServer,
  storedLines,
  storedMessage,
  storedMessages,
  writeConversation,
} from './harness.mjs';

const browser = browserForFile();

const quiet = { velmoraAlwaysSpeakFirst: 'false' };

async function typeAndSend(page, text) {
  await page.fill('textarea.text-field', text);
  await page.click('button.send-button');
}

describe('typed turn', () => {
  for (const [name, device] of [
    ['phone', phone],
    ['desktop', desktop],
  ]) {
    test(`a typed message is stored, answered and shown (${name})`, async () => {
      const server = await startServer({ prefs: quiet });
      try {
        const { page, errors } = await openConversation(browser(), server, device);
        await page.waitForSelector('[data-testid=text]');
        await typeAndSend(page, 'Hello, how was your day?');
        await page.waitForSelector('.message-user .bubble:has-text("Hello, how was your day?")');
        await page.waitForSelector('.message-assistant .bubble');
        assert.equal(await page.inputValue('textarea.text-field'), '', 'the field is cleared');

        const stored = storedMessages(server);
        assert.deepEqual(
          stored.map((m) => m.role),
          ['user', 'assistant'],
        );
        assert.equal(stored[0].content, 'Hello, how was your day?');
        const shown = await page.textContent('.message-assistant .bubble');
        assert.ok(stored[1].content.length > 0, 'the reply has text');
        assert.equal(shown.replace(/\s+/g, ''), stored[1].content.replace(/[()\\]/g, '').replace(/\s+/g, ''));
        assert.deepEqual(errors, []);
      } finally {
        await server.stop();
      }
    });
  }

  test('a message of only white space, of any kind, sends nothing and still clears the field', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page } = await openConversation(browser(), server);
      // ASCII spaces and line breaks; no-break, ideographic and em spaces and
      // the line separator.
      for (const blank of ['   \n  ', '\u00A0\u3000\u2003\u2028']) {
        await typeAndSend(page, blank);
        await page.waitForFunction(() => document.querySelector('textarea.text-field')?.value === '');
      }
      await typeAndSend(page, 'Now a real one');
      await page.waitForSelector('.message-assistant .bubble');
      assert.deepEqual(
        storedMessages(server).map((m) => m.content).slice(0, 1),
        ['Now a real one'],
        'the blank message was never stored',
      );
    } finally {
      await server.stop();
    }
  });
});

describe('the input bar', () => {
  // Two tabs, each with its own draft: each sends what its field shows,
  // never the other's text nor an earlier one.
  test("each tab sends its own draft, and Enter sends while Shift+Enter breaks the line (desktop)", async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const first = await openConversation(browser(), server, desktop);
      const second = await openConversation(browser(), server, desktop);
      await first.page.fill('textarea.text-field', 'the first tab waits');
      await second.page.fill('textarea.text-field', 'the second tab sends');
      await first.page.fill('textarea.text-field', 'the first tab, edited last');
      await second.page.click('button.send-button');
      await second.page.waitForSelector('.message-user .bubble:has-text("the second tab sends")');
      assert.equal(await first.page.inputValue('textarea.text-field'), 'the first tab, edited last');

      await first.page.focus('textarea.text-field');
      await first.page.keyboard.press('End');
      await first.page.keyboard.press('Shift+Enter');
      await first.page.keyboard.type('second line');
      assert.equal(await first.page.inputValue('textarea.text-field'), 'the first tab, edited last\nsecond line');
      await first.page.keyboard.press('Enter');
      await first.page.waitForSelector('.message-user .bubble:has-text("second line")');
      assert.equal(await first.page.inputValue('textarea.text-field'), '');
      await first.page.waitForFunction(() => document.querySelectorAll('.message-assistant .bubble').length === 2);
      assert.deepEqual(
        storedMessages(server).filter((m) => m.role === 'user').map((m) => m.content),
        ['the second tab sends', 'the first tab, edited last\nsecond line'],
      );
      assert.deepEqual([...first.errors, ...second.errors], []);
    } finally {
      await server.stop();
    }
  });

  test("on a phone the return key breaks the line and only the send button sends", async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page } = await openConversation(browser(), server, phone);
      await page.tap('textarea.text-field');
      await page.keyboard.type('one');
      await page.keyboard.press('Enter');
      await page.keyboard.type('two');
      assert.equal(await page.inputValue('textarea.text-field'), 'one\ntwo');
      assert.deepEqual(storedMessages(server), [], 'nothing was sent');
      await page.tap('button.send-button');
      await page.waitForSelector('.message-assistant .bubble');
      assert.equal(storedMessages(server)[0].content, 'one\ntwo');
    } finally {
      await server.stop();
    }
  });

  // Too long to send: refused with the reason, the text stays in the field,
  // and nothing is sent in its place, however long it is.
  test('a message too long to send is refused, stays in the field, and no earlier text is sent', async () => {
    const server = await startServer({ prefs: quiet });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      await page.fill('textarea.text-field', 'an earlier draft');
      for (const [text, reason] of [
        ['x'.repeat(10001), 'This message is too long to send: it has 10001 bytes, at most 10000 can be sent.'],
        ['y'.repeat(70000), 'This text is too long to send.'],
      ]) {
        await page.fill('textarea.text-field', text);
        await page.click('button.send-button');
        await page.locator('.notice', { hasText: reason }).waitFor();
        await page.waitForFunction((expected) => document.querySelector('textarea.text-field').value === expected, text);
      }
      await page.fill('textarea.text-field', 'x'.repeat(10000));
      await page.click('button.send-button');
      await page.waitForSelector('.message-assistant .bubble');
      assert.deepEqual(
        storedMessages(server).filter((m) => m.role === 'user').map((m) => m.content.length),
        [10000],
        'only the message that fits was sent',
      );
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });
});

test('over TLS the page comes over https, its socket over wss, and a typed turn goes through', async () => {
  const server = await startServer({ prefs: quiet, serveArgs: ['--tls-self-signed'] });
  try {
    assert.match(server.url, /^https:\/\/127\.0\.0\.1:\d+\/$/);
    assert.match(server.log(), /SHA-256 fingerprint:\s+([0-9A-F]{2}:){31}[0-9A-F]{2}\n/);
    // The page's own socket address, seen as it opens it.
    const recordSockets = () => {
      const Native = window.WebSocket;
      window.openedSockets = [];
      window.WebSocket = class extends Native {
        constructor(url, protocols) {
          super(url, protocols);
          window.openedSockets.push(String(url));
        }
      };
    };
    const { context, page, errors } = await openConversation(browser(), server, phone, {
      init: recordSockets,
      options: { ignoreHTTPSErrors: true },
    });
    const sockets = await page.evaluate(() => window.openedSockets);
    assert.ok(sockets.length > 0 && sockets.every((url) => url.startsWith('wss://127.0.0.1:')), sockets.join(' '));
    const cookies = await context.cookies();
    assert.ok(cookies.length > 0, 'the session cookie is set');
    for (const cookie of cookies) {
      assert.deepEqual([cookie.secure, cookie.httpOnly, cookie.sameSite], [true, true, 'Strict'], cookie.name);
    }

    await page.waitForSelector('[data-testid=text]');
    await typeAndSend(page, 'Can you hear me over TLS?');
    await page.waitForSelector('.message-user .bubble:has-text("Can you hear me over TLS?")');
    await page.waitForSelector('.message-assistant .bubble');
    assert.deepEqual(
      storedMessages(server).map((m) => m.role),
      ['user', 'assistant'],
    );
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test('"/" sends an action: a thin system line, then the reply', async () => {
  const server = await startServer({ prefs: quiet });
  try {
    const { page } = await openConversation(browser(), server);
    await typeAndSend(page, '/dance');
    const line = await page.waitForSelector('p.system-line');
    assert.equal(await line.textContent(), 'dance');
    assert.equal(await line.evaluate((e) => getComputedStyle(e).textAlign), 'center');
    await page.waitForSelector('.message-assistant .bubble');
    const stored = storedMessages(server);
    assert.equal(stored[0].role, 'system');
    assert.equal(stored[0].content, 'dance');
    assert.equal(stored[1].role, 'assistant');
  } finally {
    await server.stop();
  }
});

test('a conversation that cannot be saved says so until a later save stores every turn', async () => {
  const server = await startServer({ prefs: quiet });
  const sql = (statements) =>
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', join(server.dataDir, 'prefs.sqlite'), statements]);
  try {
    const { page } = await openConversation(browser(), server);
    // The file refuses the conversation's writes, as a failing disk would.
    const refuse = (when) =>
      `CREATE TRIGGER refuse_${when} BEFORE ${when} ON preferences WHEN NEW.key LIKE 'messagesWith%' ` +
      `BEGIN SELECT RAISE(ABORT, 'the disk is failing'); END;`;
    sql(refuse('INSERT') + refuse('UPDATE'));
    await typeAndSend(page, 'First, while the disk fails');
    await page.waitForSelector('.message-assistant .bubble');
    const banner = await page.waitForSelector('[data-testid=save-error]');
    assert.match(await banner.textContent(), /Not saved yet/);
    assert.deepEqual(storedMessages(server), []);

    sql('DROP TRIGGER refuse_INSERT; DROP TRIGGER refuse_UPDATE;');
    await typeAndSend(page, 'Second, once it works');
    await page.waitForSelector('[data-testid=save-error]', { state: 'detached' });
    await page.waitForFunction(() => document.querySelectorAll('.message-assistant .bubble').length === 2);
    const stored = storedMessages(server);
    assert.deepEqual(
      stored.map((m) => m.role),
      ['user', 'assistant', 'user', 'assistant'],
    );
    assert.equal(stored[0].content, 'First, while the disk fails');
    assert.equal(stored[2].content, 'Second, once it works');
  } finally {
    await server.stop();
  }
});

describe('a reply with stage directions', () => {
  const original = 'Well (laughs softly) that is a long story.';
  test('shows directions in grey italics, copies and edits from the first text, and saves a cut edit', async () => {
    const server = await startServer({
      prefs: quiet,
      prepare: (dataDir) =>
        writeConversation(dataDir, [storedMessage(0, 'user', 'Tell me a story'), storedMessage(1, 'assistant', original)]),
    });
    try {
      const { page } = await openConversation(browser(), server, desktop);
      const bubble = page.locator('.message-assistant .bubble');
      await bubble.waitFor();
      assert.equal(await bubble.textContent(), 'Well laughs softly that is a long story.');
      const direction = bubble.locator('em.stage');
      assert.equal(await direction.textContent(), 'laughs softly');
      assert.equal(await direction.evaluate((e) => getComputedStyle(e).fontStyle), 'italic');
      assert.equal(await page.locator('.message-user .speaker').count(), 0, 'user messages have no speaker icon');

      // Edit: 450 characters are cut to 400 by the server and stamped in UTC.
      await bubble.click({ button: 'right' });
      await page.click('[role=menuitem]:has-text("Edit")');
      const field = page.locator('textarea.edit-field');
      assert.equal(await field.inputValue(), original, 'Edit starts from the stored text');
      const long = 'é'.repeat(450);
      await field.fill(long);
      await page.click('button[aria-label="Save"]');
      await page.waitForFunction((n) => document.querySelector('.message-assistant .bubble')?.textContent.length === n, 400);
      const edited = storedMessages(server)[1];
      assert.equal(edited.content, original, 'the content stays as first stored');
      assert.equal(edited.editedContent.at(-1).content, 'é'.repeat(400));
      assert.match(edited.editedContent.at(-1).timestamp, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000$/);

      // Copy and a second Edit still start from the first stored text.
      await bubble.click({ button: 'right' });
      await page.click('[role=menuitem]:has-text("Copy")');
      // The clipboard is read only by a focused page; a read refused while the
      // page is not in front is tried again rather than ending the wait.
      await page.bringToFront();
      await page.waitForFunction(
        (text) => navigator.clipboard.readText().then((read) => read === text, () => false),
        original,
      );
      await bubble.click({ button: 'right' });
      await page.click('[role=menuitem]:has-text("Edit")');
      assert.equal(await page.locator('textarea.edit-field').inputValue(), original);
      await page.click('button[aria-label="Cancel"]');
      assert.equal(storedMessages(server)[1].editedContent.length, 1, 'cancelling stores nothing');
    } finally {
      await server.stop();
    }
  });
});

// The words of `selector`'s texts (up to 25 letters, which fit a line) that
// the layout split over two lines; and whether anything runs out of its box.
function wrapping(page, selector) {
  return page.evaluate((selector) => {
    const split = [];
    let overflowing = 0;
    for (const element of document.querySelectorAll(selector)) {
      if (element.scrollWidth > element.clientWidth) overflowing++;
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const word of node.data.matchAll(/(?<!\S)\S{1,25}(?!\S)/g)) {
          const range = document.createRange();
          range.setStart(node, word.index);
          range.setEnd(node, word.index + word[0].length);
          const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          if (lines.size > 1) split.push(word[0]);
        }
      }
    }
    return { split, overflowing };
  }, selector);
}

test('lines break between words at phone width; only a word longer than a line is broken', async () => {
  const long = 'Tell me about the customers who came into the convenience store this morning';
  const unbroken = 'https://example.com/' + 'averyveryverylongpath'.repeat(6);
  const server = await startServer({
    prefs: quiet,
    prepare: (dataDir) =>
      writeConversation(dataDir, [
        storedMessage(0, 'user', long),
        storedMessage(1, 'assistant', `(wiggles a few fingers at you) "Look at you, all charming today." ${unbroken}`),
        storedMessage(2, 'system', 'stretches slowly and looks out of the window at the passing afternoon crowd'),
      ]),
  });
  try {
    const { page } = await openConversation(browser(), server, phone);
    await page.locator('.system-line').waitFor();
    const shown = await wrapping(page, '.bubble, .system-line');
    assert.deepEqual(shown.split, [], 'no word is split over two lines');
    assert.equal(shown.overflowing, 0, 'the long address wraps inside its bubble');
    const bubbleLines = await page
      .locator('.message-user .bubble')
      .evaluate((e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight)));
    assert.ok(bubbleLines >= 2, 'the long message does wrap');
  } finally {
    await server.stop();
  }

  // The typewriter line of the voice presentation: the greeting typed out.
  const voice = await startServer({ prefs: { mode: 'chat' } });
  try {
    const { page } = await openConversation(browser(), voice, phone);
    const line = page.locator('.typewriter[data-typed=done]');
    await line.waitFor();
    const lines = await line.evaluate(
      (e) => e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight),
    );
    assert.ok(lines >= 2, 'the greeting takes more than one line');
    assert.deepEqual((await wrapping(page, '.typewriter')).split, [], 'no word of the greeting is split');
  } finally {
    await voice.stop();
  }
});

test('the presentation follows the mode icons and survives a reload', async () => {
  const server = await startServer({ prefs: quiet });
  try {
    const { page } = await openConversation(browser(), server);
    await page.waitForSelector('[data-testid=text]');
    await page.click('button[aria-label="Voice"]');
    await page.waitForSelector('[data-testid=voice]');
    await page.waitForSelector('text=Long press anywhere to speak');
    assert.equal(server.velmora('prefs', 'get', 'mode').trim(), 'chat');
    await page.reload();
    await page.waitForSelector('[data-testid=voice]');
    await page.click('button[aria-label="Text"]');
    await page.waitForSelector('[data-testid=text]');
    assert.equal(server.velmora('prefs', 'get', 'mode').trim(), 'chathistory');
  } finally {
    await server.stop();
  }
});

test('a conversation of 10,000 messages opens at its end, reaches its start, and follows a new message', async () => {
  const server = await startServer({ prefs: quiet, prepare: (dataDir) => seedConversation(dataDir, 10_000) });
  try {
    const { page } = await openConversation(browser(), server);
    const newest = page.locator('.row[data-index="9999"]');
    await newest.waitFor();
    const inView = async (row) =>
      row.evaluate((element) => {
        const box = element.getBoundingClientRect();
        const frame = element.closest('[data-testid=message-list]').getBoundingClientRect();
        return box.bottom > frame.top && box.top < frame.bottom;
      });
    assert.ok(await inView(newest), 'the newest message is in view');
    assert.ok((await page.locator('.row').count()) < 200, 'only the rows near the viewport are in the document');

    // Scroll to the top: every message stays reachable.
    await page.waitForFunction(() => {
      const element = document.querySelector('[data-testid=message-list]');
      element.scrollTop = 0;
      return document.querySelector('.row[data-index="0"]') !== null && element.scrollTop === 0;
    });
    assert.ok(await inView(page.locator('.row[data-index="0"]')));
    assert.equal(await page.locator('.row[data-index="9999"]').count(), 0);

    await page.fill('textarea.text-field', 'Back to the present');
    await page.click('button.send-button');
    const sent = page.locator('.row[data-index="10000"]');
    await sent.waitFor();
    await page.waitForFunction(() => {
      const row = document.querySelector('.row[data-index="10000"]');
      const frame = document.querySelector('[data-testid=message-list]').getBoundingClientRect();
      const box = row?.getBoundingClientRect();
      return box && box.bottom > frame.top && box.top < frame.bottom;
    });
  } finally {
    await server.stop();
  }
});

// Holds back every page of earlier messages the server sends until the test
// lets it through (window.__releaseEarlier), so the test can see where the
// rows stand just before a page is prepended.
function holdEarlierPages() {
  const Native = window.WebSocket;
  const held = [];
  window.__heldEarlier = () => held.length;
  window.__releaseEarlier = () => held.shift()?.();
  window.WebSocket = class extends Native {
    set onmessage(handler) {
      super.onmessage = (event) => {
        const text = typeof event.data === 'string' ? event.data : '';
        if (text.startsWith('{"from"') && !text.includes('"reset":true')) held.push(() => handler.call(this, event));
        else handler.call(this, event);
      };
    }
  };
}

test('scrolling back through a long conversation prepends every earlier message once, in order, without moving the row in view', async () => {
  const count = 3_000;
  const server = await startServer({ prefs: quiet, prepare: (dataDir) => seedConversation(dataDir, count) });
  try {
    const { page, errors } = await openConversation(browser(), server, phone, { init: holdEarlierPages });
    const newest = page.locator(`.row[data-index="${count - 1}"]`);
    await newest.waitFor();
    await page.waitForFunction((last) => {
      const box = document.querySelector(`.row[data-index="${last}"]`).getBoundingClientRect();
      const frame = document.querySelector('[data-testid=message-list]').getBoundingClientRect();
      return box.top >= frame.top && box.bottom <= frame.bottom;
    }, count - 1);

    // The rows in the document, top to bottom, and where each stands in the list's frame.
    const rows = () =>
      page.evaluate(() => {
        const frame = document.querySelector('[data-testid=message-list]').getBoundingClientRect();
        return [...document.querySelectorAll('.row')].map((row) => ({
          index: Number(row.dataset.index),
          top: row.getBoundingClientRect().top - frame.top,
        }));
      });
    const assertConsecutive = (shown, when) => {
      for (let i = 1; i < shown.length; i++) assert.equal(shown[i].index, shown[i - 1].index + 1, when);
    };

    let prepends = 0;
    for (;;) {
      await page.evaluate(() => (document.querySelector('[data-testid=message-list]').scrollTop = 0));
      const reachedStart = await page.waitForFunction(
        () => (document.querySelector('.row[data-index="0"]') ? 'start' : window.__heldEarlier() > 0 && 'page'),
      );
      if ((await reachedStart.jsonValue()) === 'start') break;
      const before = await rows();
      assertConsecutive(before, 'before a prepend');
      const first = before[0];
      await page.evaluate(() => window.__releaseEarlier());
      await page.waitForFunction(
        (held) => [...document.querySelectorAll('.row')].some((row) => Number(row.dataset.index) < held),
        first.index,
      );
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const after = await rows();
      assertConsecutive(after, 'after a prepend');
      const same = after.find((row) => row.index === first.index);
      assert.ok(same, `row ${first.index} stays in the document`);
      assert.ok(Math.abs(same.top - first.top) < 1, `row ${first.index} moved from ${first.top} to ${same.top}`);
      prepends += 1;
    }
    assert.equal(prepends, Math.ceil((count - 200) / 200), 'one prepend per page of earlier messages');

    // From the start to the end again: every index once, in order.
    const walk = await page.evaluate(async () => {
      const list = document.querySelector('[data-testid=message-list]');
      const seen = new Set();
      const faults = [];
      const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      for (let top = 0; ; top += list.clientHeight) {
        list.scrollTop = top;
        await frames();
        const shown = [...document.querySelectorAll('.row')].map((row) => Number(row.dataset.index));
        shown.forEach((index, i) => {
          if (i > 0 && index !== shown[i - 1] + 1) faults.push(`${shown[i - 1]} then ${index}`);
          seen.add(index);
        });
        if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) break;
      }
      return { seen: [...seen].sort((a, b) => a - b), faults };
    });
    assert.deepEqual(walk.faults, []);
    assert.deepEqual(walk.seen, Array.from({ length: count }, (_, i) => i));
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test('a page whose connection drops in the middle of a turn gets the reply when it reconnects', async () => {
  const server = await startServer({ prefs: quiet });
  try {
    // Keep the page's sockets within reach, to cut the connection.
    const { page } = await openConversation(browser(), server, phone, {
      init: () => {
        const Native = window.WebSocket;
        window.__sockets = [];
        window.WebSocket = class extends Native {
          constructor(...args) {
            super(...args);
            window.__sockets.push(this);
          }
        };
      },
    });
    await page.waitForSelector('[data-testid=text]');
    await page.fill('textarea.text-field', 'Are you still there?');
    await page.evaluate(() => {
      document.querySelector('button.send-button').click();
      for (const socket of window.__sockets ?? []) socket.close();
    });
    await page.waitForSelector('.message-user .bubble:has-text("Are you still there?")');
    await page.waitForSelector('.message-assistant .bubble');
    await page.waitForSelector('[data-testid=reconnecting]', { state: 'detached' });
    assert.deepEqual(
      storedMessages(server).map((m) => m.role),
      ['user', 'assistant'],
      storedLines(server).join('\n'),
    );
  } finally {
    await server.stop();
  }
});

describe('a reply that does not come', () => {
  const failure = '[data-testid=turn-failure]';
  const tryAgain = (page) => page.locator(failure).getByRole('button', { name: 'Try again' }).click();
  const roles = (server) => storedMessages(server).map((m) => m.role);

  test('the message stays, a calm line says so, and Try again brings the reply once the model is back', async () => {
    const gateway = await startRecordingGateway('(smiles) "I am here."');
    gateway.fail(500);
    const server = await startServer({ prefs: quiet, args: ['--model-gateway', gateway.url] });
    try {
      const { page, errors } = await openConversation(browser(), server, phone);
      await typeAndSend(page, 'Are you there?');
      await page.waitForSelector(`${failure}[data-reason=noAnswer]`);
      assert.equal(await page.textContent(`${failure} p`), "The reply didn't come through.");
      assert.equal(await page.locator('.message-assistant').count(), 0, 'no empty bubble');
      assert.equal(await page.locator('.typing-indicator').count(), 0, 'no spinner');
      assert.deepEqual(roles(server), ['user']);

      // Still down: Try again asks the model once more, the turn fails again,
      // and the message is not stored twice.
      const chats = () => gateway.requests.filter((request) => request.service === 'openai-gpt').length;
      const asked = chats();
      await tryAgain(page);
      for (let waited = 0; chats() === asked && waited < 60_000; waited += 50) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.equal(chats(), asked + 1, 'Try again asked the model once more');
      await page.waitForSelector(`${failure}[data-reason=noAnswer]`);
      assert.deepEqual(roles(server), ['user']);

      gateway.fail(null);
      await tryAgain(page);
      await page.waitForSelector('.message-assistant .bubble:has-text("I am here.")');
      await page.waitForSelector(failure, { state: 'detached' });
      assert.deepEqual(
        storedMessages(server).map((m) => [m.role, m.content]),
        [
          ['user', 'Are you there?'],
          ['assistant', '(smiles) "I am here."'],
        ],
      );
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
      await gateway.stop();
    }
  });

  test('a greeting that does not come ends in the voice presentation too, also after a restart', async () => {
    const gateway = await startRecordingGateway('(waves) "Welcome!"');
    gateway.fail('empty');
    const server = await startServer({ prefs: { mode: 'chat' }, args: ['--model-gateway', gateway.url] });
    try {
      for (const when of ['first start', 'after a restart']) {
        if (when !== 'first start') await server.restart();
        const { page, context } = await openConversation(browser(), server, phone);
        await page.waitForSelector(`[data-testid=voice] ${failure}[data-reason=noAnswer]`);
        assert.equal(await page.locator('.typing-indicator').count(), 0, `${when}: no spinner`);
        assert.equal(await page.locator('.typewriter').count(), 0, `${when}: nothing typed out`);
        assert.deepEqual(roles(server), [], `${when}: nothing stored`);
        if (when === 'first start') {
          await context.close();
          continue;
        }
        gateway.fail(null);
        await tryAgain(page);
        await page.waitForSelector('.typewriter:has-text("Welcome!")');
        await page.waitForSelector(failure, { state: 'detached' });
        assert.deepEqual(roles(server), ['assistant']);
      }
    } finally {
      await server.stop();
      await gateway.stop();
    }
  });

  test('an unreachable model gateway ends the turn the same way', async () => {
    const server = await startServer({ prefs: quiet, args: ['--model-gateway', await deadGatewayUrl()] });
    try {
      const { page } = await openConversation(browser(), server, desktop);
      await typeAndSend(page, '/waves');
      await page.waitForSelector(`${failure}[data-reason=noAnswer]`);
      assert.deepEqual(
        storedMessages(server).map((m) => [m.role, m.content]),
        [['system', 'waves']],
      );
      assert.equal(await page.locator('.typing-indicator').count(), 0);
    } finally {
      await server.stop();
    }
  });

  test('"Use My Own API Key" without a key, or with a refused one, ends the turn at once and says where to fix it', async () => {
    const gateway = await startRecordingGateway('(nods) "Got it."');
    // The character speaks first: its greeting meets the missing key too.
    const server = await startServer({ prefs: { useMyKey: 'true' }, args: ['--model-gateway', gateway.url] });
    try {
      const first = await openConversation(browser(), server, phone);
      await first.page.waitForSelector(`${failure}[data-reason=ownKeyMissing]`);
      await typeAndSend(first.page, 'hello');
      await first.page.waitForSelector('.message-user .bubble:has-text("hello")');
      await first.page.waitForSelector(`${failure}[data-reason=ownKeyMissing]`);
      assert.match(await first.page.textContent(`${failure} p`), /no key is saved/);
      assert.equal(await first.page.locator('.typing-indicator').count(), 0, 'no spinner');
      await first.context.close();

      // After a restart the kept message is there and nothing hangs.
      await server.restart();
      const { page, errors } = await openConversation(browser(), server, phone);
      await page.waitForSelector(`${failure}[data-reason=ownKeyMissing]`);
      await page.waitForSelector('.message-user .bubble:has-text("hello")');
      assert.equal(await page.locator('.typing-indicator').count(), 0, 'no spinner after the restart');
      assert.equal(gateway.requests.length, 0, 'nothing is sent without a usable key');

      // The line leads to the setting; switched off, Try again and the next
      // message go through.
      await page.locator(failure).getByRole('link', { name: 'Advanced Settings' }).click();
      await page.waitForSelector('[data-testid=advanced-settings]');
      await page.getByTestId('use-my-key').click();
      await page.waitForFunction(() => !document.querySelector('[data-testid=use-my-key]')?.checked);
      await page.goBack();
      await page.waitForSelector('[data-testid=conversation]');
      await tryAgain(page);
      await page.waitForSelector('.message-assistant .bubble:has-text("Got it.")');
      await page.waitForSelector(failure, { state: 'detached' });
      await typeAndSend(page, 'and now?');
      await page.waitForFunction(() => document.querySelectorAll('.message-assistant').length === 2);
      assert.deepEqual(roles(server), ['user', 'assistant', 'user', 'assistant']);
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
    const refused = await startServer({
      prefs: { ...quiet, useMyKey: 'true', myAPIKey: 'sk-tooShort' },
      args: ['--model-gateway', gateway.url],
    });
    try {
      const sent = gateway.requests.length;
      const { page } = await openConversation(browser(), refused, phone);
      await typeAndSend(page, 'hello');
      await page.waitForSelector(`${failure}[data-reason=ownKeyRefused]`);
      assert.match(await page.textContent(`${failure} p`), /saved key is not valid/);
      assert.equal(gateway.requests.length, sent);
    } finally {
      await refused.stop();
      await gateway.stop();
    }
  });
});
