// A tab closed right after the trader's last input: the trade lesson and the weekly reflection typed
// 50 ms before the close, and the rectangle placed just before it (also a second one whose save waits
// behind the first one's unanswered write), each reach the host by a request that outlives the page
// and are there when the app is opened again. A draft a tab kept as it went
// is written back only to the data folder it came from: opened on another run with another data
// folder, that folder's own draft stays as it was; over another trade's draft only when the trader
// keeps it.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { backtestDrawingCount as drawingCount, backtestDrawings as drawings, placeRectangle } from './chart_rail.mjs';
import { closeAppPage, installTestHooks, pollUntil, startHost } from './harness.mjs';
import {
  booted, journalEntry, readJson, seededDataDir, startDownloadedBacktest, startSeeded,
} from './profile_fixtures.mjs';

const WEEK = '2024-02-05';
const trade = { id: 't1', date: '2024-02-06', day: 'Tuesday', result: 'Win', pair: 'EURUSD', direction: 'Long', lessons: '' };
const journalFiles = () => ({
  'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades: [trade], weeklyReflections: {} },
});

// The trader's pause between the last key and the close.
const AFTER_LAST_KEY_MS = 50;
const pause = (ms) => new Promise((resolve) => {
  setTimeout(resolve, ms);
});

async function openTrade(page, id) {
  await page.click(`.trade-card[data-trade-id="${id}"]`);
  await page.waitForSelector(`.trade-editor[data-trade-id="${id}"]`);
}

// What the trader types, and where it is found when the app is opened again.
const typings = [
  {
    name: 'a trade lesson',
    text: 'Waited for the retest before adding.',
    type: async (page, text) => {
      await openTrade(page, 't1');
      await page.click('textarea[data-field="lessons"]');
      await page.keyboard.type(text);
    },
    // Offered back as the trade's unsaved edits.
    found: async (page, text) => {
      await page.click('#modal .modal-actions .btn-primary');
      await page.waitForFunction((wanted) => document.querySelector('textarea[data-field="lessons"]')?.value === wanted, text);
    },
  },
  {
    name: 'a weekly reflection, on a disk still writing its first draft,',
    text: 'Patient entries, no revenge trades.',
    type: async (page, text) => {
      await page.click('.tabs .tab[data-view="weekly"]');
      await page.waitForSelector('.weekly-page');
      await page.selectOption('.weekly-select', WEEK);
      await page.click(`.weekly-reflection-text[data-week-key="${WEEK}"]`);
      await page.keyboard.press('Control+A');
      // A slow disk: the first draft write is still under way when the tab closes (the drafts after it wait).
      await page.evaluate(() => {
        const send = window.fetch;
        let held = false;
        window.fetch = (url, init = {}) => {
          const body = typeof init.body === 'string' ? init.body : '';
          if (!held && body.includes('"write_json"') && body.includes('typed_member_draft')) {
            held = true;
            return new Promise(() => {});
          }
          return send(url, init);
        };
      });
      await page.keyboard.type(text);
    },
    // Taken into the profile and saved at the start.
    found: async (page, text, app) => {
      await pollUntil(async () => (await readJson(join(app, 'data/profiles/p1.json')))?.weeklyReflections?.[WEEK] === text, 'the reflection in the profile');
      await page.waitForFunction(([week, wanted]) => window.qm.profiles.profileState.weeklyReflections[week] === wanted, [WEEK, text]);
    },
  },
];

for (const typing of typings) {
  test(`${typing.name} typed ${AFTER_LAST_KEY_MS} ms before the tab closes is there when the app opens again`, async () => {
    const { app, host, open } = await startSeeded(journalFiles());
    const page = await open();
    await typing.type(page, typing.text);
    await pause(AFTER_LAST_KEY_MS);
    await closeAppPage(page, host);
    const again = await open();
    await typing.found(again, typing.text, app);
    assert.deepEqual(again.pageErrors, []);
  });
}

const openWorkspace = async (page) => {
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  await page.waitForSelector('[data-bt-tool-rail] .chart-rail-button');
};

// The rectangles `placed` are on disk and, opened again, on the chart.
async function foundAgain({ app, open }, placed) {
  for (const drawing of placed) {
    const stored = await pollUntil(async () => (await readJson(join(app, 'data/profiles/p1.json'))).backtest.chartTools?.bySymbol?.EURUSD?.drawings
      ?.find((d) => d.id === drawing.id), `the rectangle ${drawing.id} in the profile`);
    assert.deepEqual(stored.points, drawing.points);
  }
  const again = await open();
  await openWorkspace(again);
  await drawingCount(again, placed.length);
  assert.deepEqual((await drawings(again)).map((d) => [d.kind, d.points]), placed.map((d) => [d.kind, d.points]));
  assert.deepEqual(again.pageErrors, []);
}

test('a rectangle placed on the backtest chart just before the tab closes is there when the app opens again', async () => {
  const seeded = await startDownloadedBacktest('Replay', { startDate: '2024-01-08', endDate: '2024-01-09' });
  const page = await seeded.open();
  await openWorkspace(page);
  await placeRectangle(page, 140, 140);
  await drawingCount(page, 1);
  const [placed] = await drawings(page);
  assert.equal(placed.kind, 'rectangle');
  await closeAppPage(page, seeded.host);
  await foundAgain(seeded, [placed]);
});

// A busy host: the first request whose body holds each of `parts` reaches it and is answered, but
// the answer never comes back to the page (`window.heldWrite` says when the host has answered).
const answerNever = (page, parts) => page.evaluate((wanted) => {
  const send = window.fetch;
  window.fetch = (url, init = {}) => {
    const body = typeof init.body === 'string' ? init.body : '';
    if (!window.heldWrite && wanted.every((part) => body.includes(part))) {
      window.heldWrite = 'sent';
      return send(url, init).then(() => {
        window.heldWrite = 'answered';
        return new Promise(() => {});
      });
    }
    return send(url, init);
  };
}, parts);

test('a second rectangle, whose save waits behind the first one\'s unanswered write, is there with the first when the tab closes at once', async () => {
  const seeded = await startDownloadedBacktest('Replay', { startDate: '2024-01-08', endDate: '2024-01-09' });
  const page = await seeded.open();
  await openWorkspace(page);
  // Only the drawing's own entry edit is held: on a loaded machine a write of the whole backtest
  // state (which holds the drawings too) may still be on its way when the hook is set.
  await answerNever(page, ['"edit_json"', '"putEntry"', '"drawings"']);
  await placeRectangle(page, 140, 140);
  await drawingCount(page, 1);
  await page.waitForFunction(() => window.heldWrite === 'answered');
  await placeRectangle(page, 200, 60);
  await drawingCount(page, 2);
  const placed = await drawings(page);
  await closeAppPage(page, seeded.host);
  await foundAgain(seeded, placed);
});

test('a rectangle whose save waits behind an unanswered write of the whole backtest state is there when the tab closes at once', async () => {
  const seeded = await startDownloadedBacktest('Replay', { startDate: '2024-01-08', endDate: '2024-01-09' });
  const page = await seeded.open();
  // The workspace's first save sets the whole backtest state: the host takes it, the page never hears back.
  await answerNever(page, ['"edit_json"', '"updates":[[["backtest"],']);
  const drawingEditsSent = [];
  page.on('request', (request) => {
    if ((request.postData() ?? '').includes('"putEntry"')) drawingEditsSent.push(request);
  });
  await openWorkspace(page);
  await page.waitForFunction(() => window.heldWrite === 'answered');
  await placeRectangle(page, 140, 140);
  await drawingCount(page, 1);
  const placed = await drawings(page);
  assert.deepEqual(drawingEditsSent, [], 'the drawing\'s edit waits behind the unanswered write');
  await closeAppPage(page, seeded.host);
  await foundAgain(seeded, placed);
});

test('a draft a tab kept as it went, opened on another run with another data folder, leaves that folder\'s draft alone', async () => {
  const theirs = {
    profileId: 'p1', isNew: true, tradeId: 'n1', savedAt: 1, trade: { id: 'n1', pair: 'GBPUSD', lessons: 'the other folder\'s unsaved trade' },
  };
  const first = await startSeeded(journalFiles());
  const page = await first.open();
  await openTrade(page, 't1');
  await first.host.stop();
  // Another run on the same address (so the tab's own storage is the same), on a folder with a draft of its own.
  const other = await seededDataDir({ ...journalFiles(), 'data/trade_draft.json': theirs });
  const second = await startHost({ dataDir: other.xdg, args: ['--port', String(new URL(first.host.url).port)] });
  try {
    // Typed while the first host is gone: the draft waits for its pause as the tab goes to the other run.
    await page.fill('textarea[data-field="lessons"]', 'typed for the first folder');
    await page.goto(second.url);
    await booted(page);
    await page.waitForSelector('#modal >> text=Unfinished trade found');
    assert.deepEqual(await readJson(join(other.app, 'data/trade_draft.json')), theirs);
    assert.ok(await page.evaluate(() => sessionStorage.getItem('trade_draft_left')), 'the tab still keeps its draft for its own folder');
  } finally {
    await second.stop();
    await other.remove();
  }
});

// Pictures for a person to look at, only when QUILLMARK_SCREENSHOTS names a folder.
async function shootAtSizes(page, name) {
  const folder = process.env.QUILLMARK_SCREENSHOTS;
  if (!folder) return;
  for (const theme of ['black', 'white']) {
    await page.evaluate((t) => window.qm.themes.setTheme(t), theme);
    for (const [width, height] of [[480, 600], [1000, 800]]) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: join(folder, `${name}-${theme}-${width}.png`) });
    }
  }
}

test('a draft a tab kept goes over another trade\'s draft stored where it would go only when the trader keeps it', async () => {
  const theirs = { profileId: 'p1', isNew: false, tradeId: 't2', savedAt: 1, trade: { id: 't2', pair: 'GBPUSD', lessons: 'their edit' } };
  const mine = { profileId: 'p1', isNew: false, tradeId: 't1', savedAt: 2, trade: { ...trade, lessons: 'kept by the tab' } };
  const choices = [
    { button: 'Keep the stored draft', stored: theirs },
    { button: 'Keep this tab\'s draft', stored: mine },
  ];
  for (const [index, { button, stored }] of choices.entries()) {
    const { app, host, open } = await startSeeded({ ...journalFiles(), 'data/trade_draft.json': theirs });
    const page = await open();
    // The draft this tab kept as it went, bound for `trade_draft`, from this very folder (on an earlier run).
    const from = { run: 'an earlier run', dataFolder: await page.evaluate(() => window.quillmarkBridge.invoke('get_data_dir_path', {})) };
    await page.evaluate(([draft, origin]) => {
      sessionStorage.setItem('trade_draft_left', JSON.stringify({ ...draft, from: origin }));
      sessionStorage.setItem('trade_draft_left_place', 'trade_draft');
    }, [mine, from]);
    await page.reload();
    await booted(page);
    await page.waitForSelector('#modal h3:has-text("Two unsaved trade drafts")');
    if (index === 0) {
      await installTestHooks(page);
      await shootAtSizes(page, 'two-unsaved-trade-drafts');
    }
    assert.deepEqual(await readJson(join(app, 'data/trade_draft.json')), theirs, 'nothing is written before the trader chose');
    await page.click(`#modal button:has-text("${button}")`);
    await pollUntil(async () => JSON.stringify(await readJson(join(app, 'data/trade_draft.json'))) === JSON.stringify(stored), button);
    await page.waitForFunction(() => sessionStorage.getItem('trade_draft_left') === null);
    await host.stop();
  }
});
