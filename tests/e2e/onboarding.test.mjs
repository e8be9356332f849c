// Onboarding end to end: a fresh data folder, the card stack moved by a
// touch swipe, a mouse drag, the arrow keys and taps on the cards peeking
// beside the front one, the front card's photo picker, the language
// preselected from the browser's language, the nickname's checkmark (none
// for a blank one), the role setting's limit alert also when typed past the
// limit key by key, Back then Confirm, and the first greeting in the
// conversation.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserForFile, desktop, openPage, phone, startServer, storedMessages, storedPref } from './harness.mjs';

const FEMALE_VOICE = 'eVItLK1UvXctxuaRV2Oq';
const MALE_VOICE = 'pSfivq1mIHnYTVwluxnz';

const browser = browserForFile();

async function frontCard(page) {
  return page.getAttribute('.character-card.front', 'aria-label');
}

async function selectedCard(page) {
  return page.getAttribute('.character-card.selected', 'aria-label');
}

// Waits until the server has settled the stack on `name` (its state names
// the chosen character, which the page marks as selected).
async function settledOn(page, name) {
  await page.waitForSelector(`.character-card.front.selected[aria-label="${name}"]`);
}

// Waits until the cards have finished sliding (a running CSS transition is
// listed by getAnimations), so a tap lands on the card that rests there.
async function cardsAtRest(page) {
  await page.waitForFunction(() =>
    document.getAnimations().every((animation) => !(animation instanceof CSSTransition) || animation.playState !== 'running'),
  );
}

async function touchSwipeLeft(page) {
  const box = await page.locator('[data-testid=card-stack]').boundingBox();
  const y = box.y + box.height / 2;
  const cdp = await page.context().newCDPSession(page);
  const point = (x) => [{ x, y, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(300) });
  for (const x of [260, 200, 140, 100]) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point(x) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

async function mouseDragLeft(page) {
  const box = await page.locator('[data-testid=card-stack]').boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.75, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.5, y, { steps: 5 });
  await page.mouse.move(box.x + box.width * 0.25, y, { steps: 5 });
  await page.mouse.up();
}

describe('onboarding', () => {
  test('from nothing to the first greeting (phone, German browser)', async () => {
    const server = await startServer({ onboarded: false });
    try {
      const { page, errors } = await openPage(browser(), server, '[data-testid=choose-character]', phone, {
        options: { locale: 'de-DE' },
      });
      assert.equal(await frontCard(page), 'Velmora');
      await page.getByText('Swipe to browse characters').waitFor();

      await touchSwipeLeft(page);
      await settledOn(page, 'Santiago');
      assert.equal(storedPref(server, 'voiceID'), MALE_VOICE, 'a male card stores the first male voice');

      await mouseDragLeft(page);
      await settledOn(page, 'Yuna');

      await page.focus('[data-testid=card-stack]');
      await page.keyboard.press('ArrowRight');
      await settledOn(page, 'William');
      await page.keyboard.press('ArrowRight');
      await settledOn(page, 'Emma');
      assert.equal(storedPref(server, 'voiceID'), FEMALE_VOICE);

      // A tap on the neighbour peeking at the right brings it to the front
      // and chooses it; one on the left neighbour brings Emma back.
      await cardsAtRest(page);
      const stack = await page.locator('[data-testid=card-stack]').boundingBox();
      await page.touchscreen.tap(stack.x + stack.width - 12, stack.y + stack.height / 2);
      await settledOn(page, 'Harry');
      assert.equal(storedPref(server, 'voiceID'), MALE_VOICE);
      const sources = page.getByRole('dialog', { name: 'Choose Image Source' });
      assert.equal(await sources.count(), 0, 'the tap is the card\'s, not the photo button that comes under it');
      await cardsAtRest(page);
      await page.touchscreen.tap(stack.x + 12, stack.y + stack.height / 2);
      await settledOn(page, 'Emma');
      assert.equal(storedPref(server, 'voiceID'), FEMALE_VOICE);
      // A tap on the front card's texts chooses it again; one on its
      // picture offers a photo instead, with the note under the picture.
      await cardsAtRest(page);
      const front = page.locator('.character-card.front');
      await front.locator('.card-traits').tap();
      await settledOn(page, 'Emma');
      await front.getByText('* Photo will not be uploaded').waitFor();
      await front.getByRole('button', { name: 'Choose a photo' }).tap();
      await sources.getByRole('button', { name: 'Photo Library' }).waitFor();
      await sources.getByRole('button', { name: 'Cancel' }).tap();
      await sources.waitFor({ state: 'detached' });
      assert.equal(await frontCard(page), 'Emma');

      await page.getByRole('button', { name: 'Confirm' }).click();
      await page.waitForSelector('[data-testid=user-information]');
      assert.equal(await page.inputValue('select.form-select'), 'German', 'preselected from navigator.language');
      await page.getByText('* Please enter your name').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Confirm' }).isDisabled(), true);
      assert.equal(await page.locator('button[aria-label="Add your picture and role"]').count(), 0);

      // Only white space is no name: no checkmark, the reminder, no completion.
      await page.fill('#nickname', '\u3000 \u00A0');
      await page.waitForFunction(() => document.querySelector('#nickname').value === '\u3000 \u00A0');
      await page.getByText('* Please enter your name').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Confirm' }).isDisabled(), true);
      assert.equal(await page.locator('button[aria-label="Add your picture and role"]').count(), 0);

      await page.fill('#nickname', 'Kim');
      await page.click('button[aria-label="Add your picture and role"]');
      await page.waitForSelector('#role-setting');
      await page.getByRole('button', { name: 'Skip' }).waitFor();
      await page.getByText('Your personality, or your relationship, etc.').waitFor();

      await page.fill('#role-setting', 'a'.repeat(1001));
      const alert = page.getByRole('alertdialog');
      await alert.getByText('Word Limit Exceeded').waitFor();
      await alert.getByText('Character Setting should be less than 200 words').waitFor();
      await alert.getByRole('button', { name: 'Got it!' }).click();
      await alert.waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.querySelector('#role-setting').value.length === 1000);
      assert.equal(storedPref(server, 'userSetting').length, 1000, 'the cut text is what is stored');
      // Typed past the limit one key at a time, the field still holds
      // exactly what is stored.
      await page.focus('#role-setting');
      await page.keyboard.press('End');
      await page.keyboard.type('b');
      await alert.getByText('Word Limit Exceeded').waitFor();
      await alert.getByRole('button', { name: 'Got it!' }).click();
      await alert.waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.querySelector('#role-setting').value === 'a'.repeat(1000));
      assert.equal(storedPref(server, 'userSetting'), 'a'.repeat(1000));

      await page.getByRole('button', { name: 'Confirm' }).click();
      await page.waitForSelector('[data-testid=conversation]');
      assert.equal(storedPref(server, 'agentName'), 'Emma');
      assert.equal(storedPref(server, 'agentGender'), 'female');
      assert.equal(storedPref(server, 'userName'), 'Kim');
      assert.equal(storedPref(server, 'language'), 'German');
      assert.equal(storedPref(server, 'voiceID'), FEMALE_VOICE);
      assert.equal(storedPref(server, 'showMessengerView'), 'true');

      // Emma speaks first: her greeting is stored and shown (typed out in the
      // voice presentation, as a bubble in the text one).
      await page.waitForSelector('.typewriter[data-typed=done], .message-assistant .bubble');
      const greeting = storedMessages(server, 'Emma');
      assert.equal(greeting.length, 1);
      assert.equal(greeting[0].role, 'assistant');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });

  test('a stored language wins, and Skip completes with an empty role (desktop)', async () => {
    const server = await startServer({ onboarded: false, prefs: { language: 'Japanese', velmoraAlwaysSpeakFirst: 'false' } });
    try {
      const { page, errors } = await openPage(browser(), server, '[data-testid=choose-character]', desktop, {
        options: { locale: 'pt-BR' },
      });
      // Confirming without a swipe keeps the Velmora profile and the stored voice.
      await page.getByRole('button', { name: 'Confirm' }).click();
      await page.waitForSelector('[data-testid=user-information]');
      assert.equal(await page.inputValue('select.form-select'), 'Japanese');
      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await page.waitForSelector('[data-testid=choose-character]');
      assert.equal(await selectedCard(page), 'Velmora');
      await page.getByRole('button', { name: 'Confirm' }).click();

      await page.fill('#nickname', 'Ana');
      await page.click('button[aria-label="Add your picture and role"]');
      await page.waitForSelector('#role-setting');
      // Back then Confirm opens "User Information" afresh.
      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await page.waitForSelector('[data-testid=choose-character]');
      await page.getByRole('button', { name: 'Confirm' }).click();
      await page.waitForSelector('[data-testid=user-information]');
      await page.getByText('* Please enter your name').waitFor();
      assert.equal(await page.inputValue('#nickname'), '');
      assert.equal(await page.locator('#role-setting').count(), 0, 'back in stage one');

      await page.fill('#nickname', 'Ana');
      await page.click('button[aria-label="Add your picture and role"]');
      await page.getByRole('button', { name: 'Skip' }).click();
      await page.waitForSelector('[data-testid=conversation]');
      assert.equal(storedPref(server, 'agentName'), 'Velmora');
      assert.equal(storedPref(server, 'userSetting') ?? '', '');
      assert.equal(storedPref(server, 'voiceID') ?? '', '', 'no card was chosen, so no voice was stored');
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
    }
  });
});
