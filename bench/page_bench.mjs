// The page's benchmarks, each against a fresh `velmora serve` on loopback
// with the embedded offline gateway, in Debian's headless Chromium:
//   weight  the page's JavaScript and CSS, gzipped (pictures and fonts apart)
//   open    navigation → conversation shown (Performance API), 20 loads
//   long    a 10,000-message conversation: navigation → list shown on a
//           first visit and on a returning one (reload), then
//           scrolling from the end to the start: long tasks (> 50 ms) and
//           the time from one animation frame to the next
//   typed   send → the reply's bubble on screen, 20 typed turns
//   voice   release after a 5.3 s utterance → the spoken reply starts, 5 turns
// Usage: node bench/page_bench.mjs [weight|open|long|typed|voice ...]
// (scripts/bench page_bench -- NAME sets VELMORA_BIN and VELMORA_WEB_DIR).
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { cpus, loadavg } from 'node:os';
import {
  desktop,
  launchBrowser,
  openConversation,
  phone,
  seedConversation,
  startServer,
} from '../tests/e2e/harness.mjs';

const UTTERANCE_WAV = '/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0890.wav';
const quiet = { velmoraAlwaysSpeakFirst: 'false' };

// The median, the given upper quantile and the maximum of `values` (ms).
function stats(values, upper = 0.9) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return `median ${at(0.5).toFixed(1)} ms, p${Math.round(upper * 100)} ${at(upper).toFixed(1)} ms, max ${at(1).toFixed(1)} ms (n=${values.length})`;
}

function weight() {
  const assets = join(process.env.VELMORA_WEB_DIR, 'assets');
  let js = 0;
  let css = 0;
  for (const name of readdirSync(assets)) {
    const size = gzipSync(readFileSync(join(assets, name)), { level: 9 }).length;
    if (name.endsWith('.js')) js += size;
    else if (name.endsWith('.css')) css += size;
  }
  const html = gzipSync(readFileSync(join(process.env.VELMORA_WEB_DIR, 'index.html')), { level: 9 }).length;
  console.log(`weight: JS ${(js / 1024).toFixed(1)} KB + CSS ${(css / 1024).toFixed(1)} KB = ${((js + css) / 1024).toFixed(1)} KB gzipped (index.html ${(html / 1024).toFixed(1)} KB)`);
}

async function open(browser) {
  const server = await startServer({ prefs: quiet });
  try {
    const times = [];
    const { page } = await openConversation(browser, server, desktop);
    for (let i = 0; i < 20; i++) {
      await page.reload();
      const shown = await page.waitForFunction(() => performance.getEntriesByName('velmora:conversation-shown')[0]?.startTime);
      times.push(await shown.jsonValue());
    }
    console.log(`open: navigation → conversation shown: ${stats(times)}`);
  } finally {
    await server.stop();
  }
}

async function long(browser) {
  const server = await startServer({ prefs: quiet, prepare: (dataDir) => seedConversation(dataDir, 10_000) });
  try {
    const firstVisits = [];
    const opened = [];
    let worst = 0;
    let longTasks = 0;
    const frames = [];
    const listShown = async (page) =>
      (await page.waitForFunction(() => performance.getEntriesByName('velmora:messages-shown')[0]?.startTime)).jsonValue();
    for (let run = 0; run < 5; run++) {
      const { page, context } = await openConversation(browser, server, phone, {
        init: () => {
          window.__longTasks = [];
          new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({
            type: 'longtask',
            buffered: true,
          });
          // The time between one animation frame and the next, all along.
          window.__frames = [];
          let previous;
          const frame = (now) => {
            if (previous !== undefined) window.__frames.push(now - previous);
            previous = now;
            requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        },
      });
      // A first visit (nothing cached, the service worker not yet there), then
      // the visit a returning user makes: what a conversation of 10,000
      // messages has, since it took many visits to write.
      firstVisits.push(await listShown(page));
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.reload();
      opened.push(await listShown(page));
      await page.evaluate(() => {
        window.__longTasks.length = 0;
        window.__frames.length = 0;
      });
      const list = await page.locator('[data-testid=message-list]').boundingBox();
      await page.mouse.move(list.x + list.width / 2, list.y + list.height / 2);
      // Fling towards the start: 1,200 px per wheel step, until the first message shows.
      for (let step = 0; step < 2000; step++) {
        await page.mouse.wheel(0, -1200);
        if (step % 20 === 0 && (await page.locator('.row[data-index="0"]').count())) break;
      }
      const tasks = await page.evaluate(() => window.__longTasks);
      frames.push(...(await page.evaluate(() => window.__frames)));
      longTasks += tasks.length;
      worst = Math.max(worst, ...tasks, 0);
      await context.close();
    }
    console.log(`long: navigation → 10,000 messages shown, first visit: ${stats(firstVisits)}`);
    console.log(`long: navigation → 10,000 messages shown, returning: ${stats(opened)}`);
    console.log(`long: scrolling end → start, 5 runs: ${longTasks} tasks over 50 ms (longest ${worst.toFixed(0)} ms)`);
    console.log(`long: scrolling end → start, frame to frame: ${stats(frames, 0.99)}`);
  } finally {
    await server.stop();
  }
}

async function typed(browser) {
  const server = await startServer({ prefs: quiet });
  try {
    const { page } = await openConversation(browser, server, desktop);
    const times = [];
    for (let i = 0; i < 21; i++) {
      await page.fill('textarea.text-field', `Tell me something nice, number ${i}.`);
      const elapsed = await page.evaluate(
        () =>
          new Promise((resolve) => {
            // The list renders only the rows near the view, so a new reply is
            // told by its row's index, not by a growing count of bubbles.
            const lastIndex = () =>
              Math.max(-1, ...[...document.querySelectorAll('.row')].map((row) => Number(row.dataset.index)));
            const before = lastIndex();
            const list = document.querySelector('[data-testid=message-list]');
            const start = performance.now();
            const observer = new MutationObserver(() => {
              const rows = [...document.querySelectorAll('.row')].filter((row) => Number(row.dataset.index) > before);
              if (rows.some((row) => row.querySelector('.message-assistant'))) {
                observer.disconnect();
                requestAnimationFrame(() => resolve(performance.now() - start));
              }
            });
            observer.observe(list, { childList: true, subtree: true });
            document.querySelector('button.send-button').click();
          }),
      );
      if (i > 0) times.push(elapsed); // the first turn warms the engine
    }
    console.log(`typed: send → reply on screen: ${stats(times)}`);
  } finally {
    await server.stop();
  }
}

async function voice() {
  const browser = await launchBrowser({ wav: UTTERANCE_WAV });
  const server = await startServer({ prefs: { ...quiet, mode: 'chat' } });
  try {
    const { page } = await openConversation(browser, server, phone, {
      init: () =>
        addEventListener('pointerup', () => performance.mark('bench:released'), { capture: true }),
    });
    await page.waitForSelector('button.record-button:not([disabled])');
    const times = [];
    for (let i = 0; i < 5; i++) {
      await page.evaluate(() => performance.clearMarks());
      const box = await page.locator('.portrait').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.waitForSelector('.voice.recording');
      await page.waitForTimeout(5400);
      await page.mouse.up();
      const elapsed = await page.waitForFunction(
        () => {
          const released = performance.getEntriesByName('bench:released')[0];
          const playing = performance.getEntriesByName('velmora:reply-audio-playing')[0];
          return released && playing && playing.startTime > released.startTime ? playing.startTime - released.startTime : null;
        },
        null,
        { timeout: 60_000 },
      );
      times.push(await elapsed.jsonValue());
      await page.waitForSelector('button.record-button:not([disabled])');
      await page.evaluate(() => document.querySelector('audio[data-channel=message]')?.pause());
    }
    console.log(`voice: release → first sound of the spoken reply: ${stats(times)}`);
  } finally {
    await server.stop();
    await browser.close();
  }
}

const wanted = process.argv.slice(2).length ? process.argv.slice(2) : ['weight', 'open', 'long', 'typed', 'voice'];
console.log(`machine: ${cpus().length} × ${cpus()[0]?.model ?? 'cpu'}, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
let browser;
for (const name of wanted) {
  if (name === 'weight') weight();
  else if (name === 'voice') await voice();
  else {
    browser ??= await launchBrowser();
    await { open, long, typed }[name](browser);
  }
}
await browser?.close();
