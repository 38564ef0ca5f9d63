// The chart tool surface in the page: controller, layer and lifecycle.
export { priceMapping } from './layer.js';
export { createChartRepaint } from './chart-repaint.js';
export { beginPaint, paintShape } from './painter.js';
export { createSurfaceController } from './controller.js';
export { activeSurface, claimSurface, surfaceStats } from './lifecycle.js';
export { attachToChart } from './attach.js';
