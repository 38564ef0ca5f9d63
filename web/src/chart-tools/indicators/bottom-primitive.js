// The series primitive shell shared by the indicators' own painters: one pane view below the
// series drawn by `renderer`, and a `repaint()` that asks the chart for a frame once attached.
export function bottomPrimitive(renderer, members) {
  let requestUpdate = () => {};
  const views = [{ zOrder: () => 'bottom', renderer: () => renderer }];
  const primitive = {
    attached(param) {
      requestUpdate = param.requestUpdate;
    },
    detached() {
      requestUpdate = () => {};
    },
    paneViews: () => views,
    updateAllViews() {},
    ...members,
  };
  return { primitive, repaint: () => requestUpdate() };
}
