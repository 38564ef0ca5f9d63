// Choosing a drawing tool the way a trader does: the group's "›" menu, then the tool.
import { groupOf } from '../../web/src/chart-tools/engine/index.js';

/** Opens the group menu of `tool` on the rail and chooses the tool from it. */
export async function pickTool(page, tool) {
  await page.click(`[data-action="chartRailMenu"][data-menu="group:${groupOf(tool)}"]`);
  await page.click(`[data-rail-menu] [data-action="chartToolPick"][data-tool="${tool}"]`);
}
