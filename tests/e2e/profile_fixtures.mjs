// Data folders for the profile scenarios: documents, images and Markdown written before the host
// starts, and small readers for what the host left on disk.
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after } from 'node:test';

import { applyPathEdit } from '../../web/src/lib/path-edits.js';
import { startFeedFake } from '../fakes/feed-fake-process.mjs';
import { launchBrowser, openAppPage, startHost } from './harness.mjs';

export const APP_ID = 'com.quillmark.trading';

// The trader memory's daily pass (from 18:00 New York time) writes the profile once per New York date: a
// profile marked done for today (`autoSummaryLastNyDate`) is written only by what a test does.
const newYorkToday = () => new Intl.DateTimeFormat('en-CA', { timeZone: 'America/New_York' }).format(new Date());

// A seeded profile with trades is marked done for today unless it says otherwise, in the object the test
// holds too (a test comparing the file with its seed compares with the mark): from 18:00 New York time the
// pass would otherwise write it within seconds of the start, a write no test asked for.
function markMemoryPassDone(path, content) {
  const profile = /^data\/profiles\/[^/]+\.json$/.test(path) && content !== null && typeof content === 'object' && !Array.isArray(content);
  if (profile && Array.isArray(content.trades) && content.trades.length && !('autoSummaryLastNyDate' in content)) {
    content.autoSummaryLastNyDate = newYorkToday();
  }
}

/** A fresh XDG data folder; `files` maps paths inside the application folder to JSON values or texts. */
export async function seededDataDir(files = {}) {
  const xdg = await mkdtemp(join(tmpdir(), 'quillmark-profiles-'));
  const app = join(xdg, APP_ID);
  for (const [path, content] of Object.entries(files)) {
    markMemoryPassDone(path, content);
    const full = join(app, path);
    await mkdir(dirname(full), { recursive: true });
    await writeFile(full, typeof content === 'string' ? content : JSON.stringify(content, null, 2));
  }
  return { xdg, app, remove: () => rm(xdg, { recursive: true, force: true }) };
}

export const exists = (path) => stat(path).then(() => true, () => false);

const sha256 = (...parts) => parts.reduce((hash, part) => hash.update(part), createHash('sha256')).digest();

/**
 * The edits the host's edit log beside a profile document holds over `stored` (its bytes): the log's
 * head names the stored bytes' SHA-256, each record is its length (4 bytes, little-endian), the first 8
 * bytes of the SHA-256 of length and payload, and the payload, the edits' JSON. The first record that is
 * not whole ends them.
 */
function loggedEdits(log, stored) {
  const head = Buffer.from(`quillmark edit log 1\n${sha256(stored).toString('hex')}\n`);
  if (!log.subarray(0, head.length).equals(head)) return [];
  const records = [];
  for (let at = head.length; at + 12 <= log.length;) {
    const size = log.readUInt32LE(at);
    const payload = log.subarray(at + 12, at + 12 + size);
    if (payload.length !== size || !sha256(log.subarray(at, at + 4), payload).subarray(0, 8).equals(log.subarray(at + 4, at + 12))) break;
    records.push(JSON.parse(payload.toString('utf8')));
    at += 12 + size;
  }
  return records;
}

/** A stored JSON document; a profile document with the edits its edit log holds, as the host reads it. */
export async function readJson(path) {
  const stored = await readFile(path);
  const log = path.endsWith('.json') ? await readFile(path.replace(/\.json$/, '.edits')).catch(() => null) : null;
  const document = JSON.parse(stored.toString('utf8'));
  for (const edits of log ? loggedEdits(log, stored) : []) {
    for (const edit of edits) applyPathEdit(document, edit);
  }
  return document;
}

export const journalEntry = (id, name, type = 'journal') => ({ id, name, type, createdAt: '2026-01-01T00:00:00.000Z' });

/** A backtest state (100,000 USD, 15m chart) whose markets are all prepared; `more` adds or replaces members. */
export const readyBacktestState = ({ symbols, startDate, endDate, ...more }) => ({
  version: 4, symbol: symbols[0], symbols, startDate, endDate,
  startingBalance: 100000, balance: 100000, currency: 'USD', chartTimeframe: '15m',
  dataPreparation: { status: 'ready', symbols: Object.fromEntries(symbols.map((s) => [s, 'ready'])), errors: {} },
  ...more,
});

/**
 * `startSeeded` on one backtest profile "p1" named `name`, EURUSD from `startDate` to `endDate`, its
 * candles downloaded from the feed fake (walking prices) before any page opens.
 */
export async function startDownloadedBacktest(name, { startDate, endDate }) {
  const seeded = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', name, 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [], backtest: readyBacktestState({ symbols: ['EURUSD'], startDate, endDate }) },
  }, undefined, { feed: { options: ['walk'] } });
  await seeded.host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: startDate, toDate: endDate, priceType: 'mid', profileId: 'p1' });
  return seeded;
}

/** Waits until the page's boot finished and its first screen is on show. */
export async function booted(page) {
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
  return page;
}

// Everything the file's seeded hosts started, closed after its last test.
const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

/**
 * A host and a browser on a data folder seeded with `files`; `prepare` may change the
 * application folder before the host starts. With `feed` (the feed fake's start options) the
 * host downloads from a feed fake of its own. `open` opens a booted application page.
 */
export async function startSeeded(files, prepare = async () => {}, { feed: feedOptions } = {}) {
  const data = await seededDataDir(files);
  await prepare(data.app);
  const feed = feedOptions ? await startFeedFake(feedOptions) : null;
  const host = await startHost({ dataDir: data.xdg, env: feed?.env ?? {} });
  const browser = await launchBrowser();
  cleanups.push(() => data.remove(), () => feed?.stop(), () => host.stop(), () => browser.close());
  const open = async () => booted(await openAppPage(browser, host));
  return { data, app: data.app, feed, host, browser, open };
}

/** A booted page on a journal profile "One" holding `trades`, past the welcome cards. */
export async function openJournalProfile(trades) {
  const { open } = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades },
  });
  return open();
}
