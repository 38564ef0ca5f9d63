// Harmonic and chart patterns and Elliott waves: a path through the clicked points with the
// pattern's letters, its ratios and, for the harmonic ones, filled legs.
import {
  anchorHandles, area, areaStyle, BLUE, beyond, filled, lineStyle, mid, poly, seg, stroke, textBox, thin, waveLabels,
} from './common.js';

const patternStyle = (color) => ({ ...areaStyle(color), fontSize: 12 });
const waveStyle = (color) => ({ ...lineStyle(color), fontSize: 12 });

// The price move of the anchors `leg` over that of `base`, on a dashed line from the base's
// start to the leg's end.
function ratioLabel(P, c, s, [i, j], [k, l]) {
  const base = c.anchors[j].p - c.anchors[i].p;
  const leg = c.anchors[l].p - c.anchors[k].p;
  const at = mid(P[i], P[l]);
  return [seg(P[i], P[l], thin(s.color, 'dashed')), textBox(at.x, at.y, base ? Math.abs(leg / base).toFixed(3) : '—', s, { size: 11, align: 'center', quiet: true })];
}

// XABCD-shaped patterns: two filled triangles X-A-B and B-C-D with the ratios of their legs.
const harmonic = (id, names, ratios) => ({
  id, anchors: 5, place: 5, style: patternStyle(BLUE), handles: anchorHandles(5),
  shapes(P, s, c) {
    const fill = filled(s);
    return [
      area([P[0], P[1], P[2]], fill), area([P[2], P[3], P[4]], fill), poly(P, stroke(s)),
      ...ratios.flatMap(([base, leg]) => ratioLabel(P, c, s, base, leg)), ...waveLabels(P, names, s),
    ];
  },
});

const chartPattern = (id, count, names, extra) => ({
  id, anchors: count, place: count, style: patternStyle(BLUE), handles: anchorHandles(count),
  shapes: (P, s, c) => [...extra(P, s, c), poly(P, stroke(s)), ...waveLabels(P, names, s)],
});

const wave = (id, color, names) => ({
  id, anchors: names.length, place: names.length, style: waveStyle(color), handles: anchorHandles(names.length),
  shapes: (P, s) => [poly(P, stroke(s)), ...waveLabels(P, names, s)],
});

export default [
  harmonic('xabcd-pattern', ['X', 'A', 'B', 'C', 'D'], [[[0, 1], [1, 2]], [[1, 2], [2, 3]], [[2, 3], [3, 4]], [[0, 1], [1, 4]]]),
  harmonic('cypher-pattern', ['X', 'A', 'B', 'C', 'D'], [[[0, 1], [1, 2]], [[0, 1], [0, 3]], [[0, 3], [3, 4]]]),
  chartPattern('abcd-pattern', 4, ['A', 'B', 'C', 'D'], (P, s, c) => [...ratioLabel(P, c, s, [0, 1], [1, 2]), ...ratioLabel(P, c, s, [1, 2], [2, 3])]),
  // The neckline runs through the two troughs.
  chartPattern('head-and-shoulders', 7, ['', 'Left Shoulder', '', 'Head', '', 'Right Shoulder', ''], (P, s) => [
    area(P.slice(1, 6), filled(s)), seg(P[0], P[6], thin(s.color, 'dashed')), seg(P[2], P[4], stroke(s)),
  ]),
  chartPattern('triangle-pattern', 4, ['A', 'B', 'C', 'D'], (P, s, c) => [
    area([P[0], P[2], P[3], P[1]], filled(s)),
    seg(P[0], beyond(P[0], P[2], c), thin(s.color, 'dashed')), seg(P[1], beyond(P[1], P[3], c), thin(s.color, 'dashed')),
  ]),
  chartPattern('three-drives-pattern', 7, ['', '1', '', '2', '', '3', ''], (P, s, c) => [
    ...ratioLabel(P, c, s, [1, 2], [2, 3]), ...ratioLabel(P, c, s, [3, 4], [4, 5]),
  ]),
  wave('elliott-impulse', '#3179f5', ['0', '(1)', '(2)', '(3)', '(4)', '(5)']),
  wave('elliott-correction', '#3179f5', ['0', '(A)', '(B)', '(C)']),
  wave('elliott-triangle', '#ff9800', ['0', '(A)', '(B)', '(C)', '(D)', '(E)']),
  wave('elliott-double-combo', '#4caf50', ['0', '(W)', '(X)', '(Y)']),
  wave('elliott-triple-combo', '#4caf50', ['0', '(W)', '(X)', '(Y)', '(X)', '(Z)']),
];
