// Shared by the chart e2e tests: the check of the indicator rows that float over a chart's panes,
// and screenshots into CHART_SURFACE_SCREENSHOTS when it is set.
import assert from 'node:assert/strict';
import { join } from 'node:path';

// The indicator rows and their collapse button lie inside the plot, apart from each other.
export async function rowsInsidePlot(page, plot) {
  const { rows, box } = await page.evaluate((selector) => ({
    rows: [...document.querySelectorAll('[data-indicator-rows-area] > :not([hidden])')].map((e) => e.getBoundingClientRect().toJSON()),
    box: document.querySelector(selector).getBoundingClientRect().toJSON(),
  }), plot);
  assert.ok(rows.length >= 2, 'rows are shown');
  for (const r of rows) assert.ok(r.left >= box.left && r.top >= box.top && r.right <= box.right + 0.5 && r.bottom <= box.bottom + 0.5, 'a row inside the plot');
  for (let i = 1; i < rows.length; i += 1) assert.ok(rows.slice(0, i).every((r) => r.bottom <= rows[i].top || rows[i].bottom <= r.top), 'rows apart');
}

/** A screenshot named by `name` and the viewport width, when CHART_SURFACE_SCREENSHOTS names a folder. */
export async function shot(page, name) {
  const folder = process.env.CHART_SURFACE_SCREENSHOTS;
  if (folder) await page.screenshot({ path: join(folder, `${name}-${page.viewportSize().width}.png`) });
}
