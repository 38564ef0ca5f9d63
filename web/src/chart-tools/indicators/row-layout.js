// Where the indicator rows float: the rows of a pane stack a fixed step apart from a little below
// the pane's top, in the order of the records. The collapse button closes the price pane's stack
// and always stays in its pane; a row that would leave its pane is not shown.

export const ROW_STEP = 21;
export const ROW_INSET = 6;

/**
 * The places of the rows: `items` in order, each {pane, keep} (`keep` for the collapse button),
 * `panes` the boxes {top, height} of the chart's panes in the rows' space. Answers one {top, shown}
 * per item; an item of a pane the chart does not have goes to the first pane.
 */
export function indicatorRowPlaces(items, panes) {
  const boxOf = (pane) => (panes[pane] ? pane : 0);
  const next = panes.map((box) => box.top + ROW_INSET);
  const places = items.map(({ pane, keep }) => {
    const index = boxOf(pane);
    const box = panes[index] ?? { top: 0, height: 0 };
    let top = next[index] ?? ROW_INSET;
    if (keep) top = Math.max(box.top, Math.min(top, box.top + box.height - ROW_STEP));
    next[index] = top + ROW_STEP;
    return { index, top, shown: keep || top + ROW_STEP <= box.top + box.height };
  });
  // A kept button moved up covers the rows of its pane from its place on.
  for (const kept of places.filter((_, i) => items[i].keep)) {
    for (const place of places) {
      if (place !== kept && place.index === kept.index && place.top + ROW_STEP > kept.top) place.shown = false;
    }
  }
  return places.map(({ top, shown }) => ({ top, shown }));
}

/**
 * What the rows' layout is made from, as one text: the scale widths, the colours, the pane
 * heights and each row's {pane, keep}. The same text lays the rows out the same.
 */
export const rowLayoutKey = ({ left, right, background, text, panes, rows }) => JSON.stringify([left, right, background, text, panes, rows]);
