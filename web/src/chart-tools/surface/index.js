// The chart tool surface in the page: controller, layer, lifecycle and the reference chart.
export { priceMapping } from './layer.js';
export { createChartRepaint } from './chart-repaint.js';
export { beginPaint, paintShape } from './painter.js';
export { surfaceStats } from './lifecycle.js';
export { mountReferenceChart, referenceActions, referenceChartProbe, referenceChartState } from './reference.js';
export { attachToChart } from './attach.js';
