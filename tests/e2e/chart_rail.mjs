// Choosing a drawing tool the way a trader does: the group's "›" menu, then the tool.
import { groupOf } from '../../web/src/chart-tools/engine/index.js';

/** Opens the group menu of `tool` on the rail and chooses the tool from it. */
export async function pickTool(page, tool) {
  await page.click(`[data-action="chartRailMenu"][data-menu="group:${groupOf(tool)}"]`);
  await page.click(`[data-rail-menu] [data-action="chartToolPick"][data-tool="${tool}"]`);
}

/** The drawings of the backtest chart's tools as the page holds them. */
export const backtestDrawings = (page) => page.evaluate(() => window.qm.backtest.chartTrading().chartState.chartTools.controller.snapshot().drawings);

/** Waits until the backtest chart holds `count` drawings. */
export const backtestDrawingCount = (page, count) =>
  page.waitForFunction((n) => window.qm.backtest.chartTrading().chartState.chartTools.controller.state().drawings === n, count);

/** A rectangle dragged on the backtest chart from (x, y) to 160 by 80 pixels further. */
export async function placeRectangle(page, x, y) {
  await pickTool(page, 'rectangle');
  const box = await page.locator('#bt-chart-host').boundingBox();
  await page.mouse.move(box.x + x, box.y + y);
  await page.mouse.down();
  await page.mouse.move(box.x + x + 160, box.y + y + 80, { steps: 5 });
  await page.mouse.up();
}
