// The series primitive shell shared by the indicators' own painters: one pane view below the
// series drawn by `renderer`, and a `repaint()` that joins the chart's next paint once attached
// (studies change with the candles, and the candles' paint draws them too).
import { createChartRepaint } from '../surface/index.js';

export function bottomPrimitive(renderer, members) {
  let requestUpdate = () => {};
  const repaint = createChartRepaint(() => requestUpdate);
  const views = [{ zOrder: () => 'bottom', renderer: () => renderer }];
  const primitive = {
    attached(param) {
      requestUpdate = param.requestUpdate;
    },
    detached() {
      requestUpdate = () => {};
    },
    paneViews: () => views,
    updateAllViews: repaint.viewsUpdated,
    ...members,
  };
  return { primitive, repaint: repaint.follow };
}
