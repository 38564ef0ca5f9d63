// Benchmark (run by hand): the bytes a batch capture of 13 timeframes writes to disk through the real
// host's `write_json` (browser mode), against 13 times one image's size. The batch run is the page's
// own (`runBatchCapture`) with the charts commands answered by a fake that returns one incompressible
// screenshot each; the editor's draft is written the way the page writes it (once when the batch
// ends), and, for comparison, once per capture as a draft rewrite with every image inline would.
//
//   node bench/batch-capture-bytes.mjs [--image-kib N]
import { randomBytes } from 'node:crypto';
import { stat } from 'node:fs/promises';
import { join } from 'node:path';

import { startHost } from '../tests/e2e/harness.mjs';
import { runBatchCapture } from '../web/src/companion/batch-capture.js';
import { quickOr } from './bench-helpers.mjs';

const kibArgument = process.argv.indexOf('--image-kib');
const IMAGE_KIB = kibArgument > 0 ? Number(process.argv[kibArgument + 1]) : quickOr(300, 30);
const TIMEFRAMES = ['1', '3', '5', '15', '30', '45', '60', '120', '180', '240', '1D', '1W', '1M'];

async function measure(host, perCapture) {
  const targets = TIMEFRAMES.map((interval, i) => ({ key: `s${i}`, label: `${interval} chart`, interval }));
  const trade = { id: 't1', charts: Object.fromEntries(targets.map((t) => [t.key, { img: null, note: '' }])) };
  const draftFile = join(await host.call('get_data_dir_path'), 'data', 'trade_draft.json');
  let written = 0;
  const writeDraft = async (state) => {
    await host.call('write_json', { key: 'trade_draft', value: { profileId: 'p1', isNew: true, tradeId: 't1', trade: state, savedAt: Date.now() } });
    written += (await stat(draftFile)).size;
  };
  let imageSize = 0;
  let writes = Promise.resolve();
  await runBatchCapture({ targets, fastMode: true }, {
    invoke: async (cmd) => {
      if (cmd !== 'capture_charts_window') return null;
      const bytes = randomBytes(IMAGE_KIB * 1024);
      imageSize = Math.ceil(bytes.length / 3) * 4 + 'data:image/png;base64,'.length;
      return new Uint8Array(bytes);
    },
    sleep: async () => {},
    stopRequested: () => false,
    progress: () => {},
    sameTrade: () => true,
    slotHasImage: (key) => Boolean(trade.charts[key].img),
    compress: async (url) => url,
    putImage: (key, image) => {
      trade.charts[key] = { ...trade.charts[key], img: image };
      // One write after another, each of the whole draft as it is at that capture.
      if (perCapture) {
        const state = structuredClone(trade);
        writes = writes.then(() => writeDraft(state));
      }
    },
    mainForward: async () => {},
  });
  await writes;
  if (!perCapture) await writeDraft(trade);
  return { written, imageSize };
}

const host = await startHost();
try {
  for (const [name, perCapture] of [['once at the end (the page)', false], ['after every capture', true]]) {
    const { written, imageSize } = await measure(host, perCapture);
    const ratio = written / (TIMEFRAMES.length * imageSize);
    console.log(`${name}: ${(written / 2 ** 20).toFixed(1)} MiB written for ${TIMEFRAMES.length} images of ${(imageSize / 1024).toFixed(0)} KiB: ${ratio.toFixed(2)}x`);
  }
} finally {
  await host.stop();
}
